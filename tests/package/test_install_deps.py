# SPDX-License-Identifier: GPL-3.0-or-later
"""scripts/install-deps against a fake apt, dpkg and update-alternatives: it
installs only the groups asked for, sets back an alternative that an installed
package took over (FluidR3 becoming default-GM.sf2), leaves alone one the user
set by hand, and installs nothing when apt would remove a package for it."""

import os
import stat
import subprocess
import tempfile
import unittest

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
SCRIPT = os.path.join(ROOT, "scripts", "install-deps")

# The fakes keep their state in files of $FAKE: installed (package names),
# alternatives (name mode value), takeover (name value: what an install makes
# an automatic alternative point to), removes (what a simulated install would
# remove), log (every apt-get and update-alternatives call).
FAKES = {
    "dpkg-query": """#!/bin/sh
p=$(eval echo \\${$#})
grep -qx "$p" "$FAKE/installed" && echo 'install ok installed'
exit 0
""",
    "apt-get": """#!/bin/sh
echo "apt-get $*" >>"$FAKE/log"
case " $* " in
*" update "*) exit 0 ;;
*" --simulate "*)
    for p in $(cat "$FAKE/removes"); do echo "Remv $p [1.0]"; done
    exit 0 ;;
esac
for p in "$@"; do case $p in -*|install) ;; *) echo "$p" >>"$FAKE/installed" ;; esac; done
while read -r name value; do
    sed -i "s|^$name auto .*|$name auto $value|" "$FAKE/alternatives"
done <"$FAKE/takeover"
""",
    "update-alternatives": """#!/bin/sh
echo "update-alternatives $*" >>"$FAKE/log"
[ "$1" = --quiet ] && shift
case $1 in
--get-selections) cat "$FAKE/alternatives" ;;
--query) awk -v n="$2" '$1 == n { print "Name: " $1; print "Status: " $2; print "Value: " $3 }' "$FAKE/alternatives" ;;
--set) sed -i "s|^$2 .*|$2 manual $3|" "$FAKE/alternatives" ;;
esac
""",
    "localedef": "#!/bin/sh\nexit 0\n",
    "locale": "#!/bin/sh\necho de_DE.utf8\n",
}


class InstallDeps(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)
        self.fake = self.tmp.name
        bin_dir = os.path.join(self.fake, "bin")
        os.mkdir(bin_dir)
        for name, text in FAKES.items():
            path = os.path.join(bin_dir, name)
            with open(path, "w") as f:
                f.write(text)
            os.chmod(path, stat.S_IRWXU)
        # Two SoundFonts and two window managers, as files the alternatives name.
        self.timgm = self.file("TimGM6mb.sf2")
        self.fluid = self.file("FluidR3_GM.sf2")
        self.openbox = self.file("openbox")
        self.mutter = self.file("mutter")
        self.write("installed", "")
        self.write("removes", "")
        self.write("log", "")
        self.write("alternatives", f"default-GM.sf2 auto {self.timgm}\n"
                                   f"x-window-manager manual {self.openbox}\n")
        self.write("takeover", f"default-GM.sf2 {self.fluid}\nx-window-manager {self.mutter}\n")
        self.env = dict(os.environ, FAKE=self.fake, PATH=bin_dir + ":" + os.environ["PATH"])

    def file(self, name):
        path = os.path.join(self.fake, name)
        open(path, "w").close()
        return path

    def write(self, name, text):
        with open(os.path.join(self.fake, name), "w") as f:
            f.write(text)

    def read(self, name):
        with open(os.path.join(self.fake, name)) as f:
            return f.read()

    def run_script(self, *groups):
        if os.geteuid() != 0:
            self.skipTest("install-deps calls sudo when not root")
        return subprocess.run([SCRIPT, *groups], env=self.env, capture_output=True, text=True)

    def test_only_the_groups_asked_for(self):
        result = self.run_script("build", "run")
        self.assertEqual(result.returncode, 0, result.stderr)
        installed = self.read("installed").split()
        self.assertIn("qt6-base-dev", installed)
        self.assertIn("timgm6mb-soundfont", installed)
        for elsewhere in ("xvfb", "fluid-soundfont-gm", "valgrind", "lintian"):
            self.assertNotIn(elsewhere, installed)
        self.assertEqual(self.run_script("nonsense").returncode, 2)

    def test_a_taken_over_alternative_is_set_back(self):
        result = self.run_script("bench")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("fluid-soundfont-gm", self.read("installed").split())
        self.assertEqual(self.read("alternatives").splitlines(), [
            f"default-GM.sf2 manual {self.timgm}",
            # the user's own choice: no install changes it, so nothing is set
            f"x-window-manager manual {self.openbox}"])
        self.assertNotIn(f"--set x-window-manager", self.read("log"))

    def test_nothing_is_installed_when_apt_would_remove_a_package(self):
        self.write("removes", "pipewire-pulse\n")
        result = self.run_script("test")
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("pipewire-pulse", result.stderr)
        self.assertEqual(self.read("installed"), "")
        self.assertNotIn("apt-get install -y", self.read("log"))


if __name__ == "__main__":
    unittest.main()
