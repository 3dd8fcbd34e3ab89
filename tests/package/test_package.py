# SPDX-License-Identifier: GPL-3.0-or-later
"""The Debian package, installed for real with apt as root: its files where a
desktop finds them and valid, the installed program in a real X server playing a
WAV and a MIDI file through the installed sound module into a private PulseAudio,
and a clean removal. A copy of tempivo that was installed before is saved with
dpkg-repack and put back afterwards.

apt runs on the host's own package set, so the install is first simulated and
refused when apt would remove or downgrade any package but tempivo; the real one
then runs with apt's own guards on (no removal, no downgrade, no autoremove)."""

import gzip
import os
import re
import subprocess
import tempfile
import unittest

import harness
from test_playback import Recording, bursts, write_media

DEB = os.environ.get("TEMPIVO_DEB", "")


def run(*argv, check=True):
    return subprocess.run(argv, capture_output=True, text=True, check=check,
                          env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))


# apt-get install, never removing nor downgrading anything, nor removing what
# another package pulled in, whatever the host's apt configuration says.
APT_INSTALL = ("apt-get", "install", "-y", "-q", "--no-install-recommends", "--no-remove",
               "-o", "APT::Get::allow-downgrades=false", "-o", "APT::Get::AutomaticRemove=false")


def refusal(debs, own):
    """Why installing `debs` must not go ahead, or None: apt's simulation, let do
    what it would unguarded, removes or downgrades a package other than `own`."""
    simulation = run("apt-get", "-s", "-q", "install", "--no-install-recommends",
                     "-o", "APT::Get::allow-downgrades=true", *debs, check=False)
    if simulation.returncode != 0:
        return "apt cannot install it:\n" + simulation.stdout + simulation.stderr
    harm = []
    for line in simulation.stdout.splitlines():
        removed = re.match(r"(?:Remv|Purg) ([^\s:]+)", line)
        replaced = re.match(r"Inst ([^\s:]+)\S* \[(\S+)\] \((\S+)", line)
        if removed and removed.group(1) != own:
            harm.append(line)
        elif replaced and replaced.group(1) != own and subprocess.run(
                ["dpkg", "--compare-versions", replaced.group(3), "lt", replaced.group(2)]
        ).returncode == 0:
            harm.append(line)
    return "it would remove or downgrade:\n" + "\n".join(harm) if harm else None


def held_and_broken():
    """The packages on hold and what dpkg and apt find unfinished or broken."""
    return (run("apt-mark", "showhold").stdout, run("dpkg", "--audit", check=False).stdout,
            run("apt-get", "check", "-q", check=False).returncode)


def installed_version(package="tempivo"):
    out = run("dpkg-query", "-W", "-f=${Status} ${Version}", package, check=False).stdout
    return out.split()[-1] if out.startswith("install ok installed") else None


def make_deb(folder, name, version, **fields):
    """A package that installs nothing, with the given control fields."""
    root = os.path.join(tempfile.mkdtemp(dir=folder), f"{name}_{version}")
    os.makedirs(os.path.join(root, "DEBIAN"))
    control = {"Package": name, "Version": version, "Architecture": "all",
               "Maintainer": "Tempivo tests <tests@tempivo.invalid>",
               "Description": "a package the package test installs and removes", **fields}
    with open(os.path.join(root, "DEBIAN", "control"), "w") as f:
        f.writelines(f"{key}: {value}\n" for key, value in control.items())
    run("dpkg-deb", "--build", "--root-owner-group", root, root + ".deb")
    return root + ".deb"


class InstallGuard(unittest.TestCase):
    """The guards on the install, tried with stand-in packages of the test's own:
    one already installed, and one the way tempivo would come, which takes it away
    or wants an older version of it."""

    OWN, OTHER = "tempivo-test-new", "tempivo-test-installed"

    @classmethod
    def setUpClass(cls):
        if os.geteuid() != 0:
            raise unittest.SkipTest("installing a package needs root")
        cls.folder = tempfile.mkdtemp(prefix="tempivo-guard-")
        cls.addClassCleanup(subprocess.run, ["rm", "-rf", cls.folder], check=True)
        cls.addClassCleanup(run, "dpkg", "--purge", cls.OWN, cls.OTHER, check=False)
        run("dpkg", "-i", make_deb(cls.folder, cls.OTHER, "2"))
        cls.older = make_deb(cls.folder, cls.OTHER, "1")
        cls.conflicting = make_deb(cls.folder, cls.OWN, "1", Conflicts=cls.OTHER)
        cls.wanting_older = make_deb(cls.folder, cls.OWN, "1", Depends=f"{cls.OTHER} (<< 2)")
        cls.harmless = make_deb(cls.folder, cls.OWN, "1", Depends=cls.OTHER)

    def test_the_simulation_names_what_would_be_removed_or_downgraded(self):
        for debs, harm in [((self.conflicting,), f"Remv {self.OTHER} [2]"),
                           ((self.wanting_older, self.older), f"Inst {self.OTHER} [2] (1 ")]:
            with self.subTest(harm):
                self.assertIn(harm, refusal(debs, own=self.OWN) or "")
        self.assertIsNone(refusal((self.harmless,), own=self.OWN))

    def test_apt_itself_refuses_to_remove_or_downgrade(self):
        for debs in [(self.conflicting,), (self.wanting_older, self.older)]:
            with self.subTest(os.path.basename(debs[0])):
                self.assertNotEqual(run(*APT_INSTALL, *debs, check=False).returncode, 0)
                self.assertEqual(installed_version(self.OTHER), "2")
                self.assertIsNone(installed_version(self.OWN))


class Package(harness.TestCase):
    sound = True

    @classmethod
    def setUpClass(cls):
        if not DEB:
            raise unittest.SkipTest("TEMPIVO_DEB does not name a package (scripts/package makes it)")
        if os.geteuid() != 0:
            raise unittest.SkipTest("installing a package needs root")
        deb = os.path.abspath(DEB)
        refused = refusal((deb,), own="tempivo")
        if refused:
            raise AssertionError(f"the package was not installed: {refused}")
        cls.host_before = held_and_broken()
        cls.saved = tempfile.mkdtemp(prefix="tempivo-saved-")
        cls.addClassCleanup(cls.restore)
        if installed_version():
            subprocess.run(["dpkg-repack", "tempivo"], cwd=cls.saved, check=True,
                           capture_output=True)
            run("dpkg", "--purge", "tempivo")
        run(*APT_INSTALL, deb)
        cls.files = run("dpkg", "-L", "tempivo").stdout.split("\n")
        super().setUpClass()
        cls.tone, cls.midi = write_media(os.path.join(cls.services.tmp, "media"))

    @classmethod
    def restore(cls):
        """Removes the package, checks that it leaves nothing behind, and puts back
        what was installed before."""
        if installed_version():
            run("dpkg", "--purge", "tempivo")
        left = [f for f in getattr(cls, "files", []) if os.path.isfile(f)]
        for deb in os.listdir(cls.saved):
            run("dpkg", "-i", os.path.join(cls.saved, deb))
        subprocess.run(["rm", "-rf", cls.saved], check=True)
        if left:
            raise AssertionError(f"removing the package left {left}")
        after = held_and_broken()
        if after != cls.host_before:
            raise AssertionError(f"holds, dpkg's audit and apt's check were {cls.host_before}, "
                                 f"are {after}")

    def installed(self, suffix):
        found = [f for f in self.files if f.endswith(suffix)]
        self.assertEqual(len(found), 1, f"{suffix} in {self.files}")
        return found[0]

    def test_the_build_is_lintian_clean(self):
        # The .changes beside the package covers it, its debug symbols and the build info.
        changes = DEB[:-len(".deb")] + ".changes"
        out = run("lintian", "--fail-on", "error,warning",
                  changes if os.path.exists(changes) else DEB, check=False)
        self.assertEqual(out.returncode, 0, out.stdout + out.stderr)

    def test_the_package_names_who_built_it(self):
        maintainer = run("dpkg-query", "-W", "-f=${Maintainer}", "tempivo").stdout
        self.assertRegex(maintainer, r"^[^<>]+ <[^<>@\s]+@[^<>@\s]+>$")
        self.assertNotRegex(maintainer, r"\.invalid>|example\.(org|com|net)>")
        with gzip.open(self.installed("/usr/share/doc/tempivo/changelog.gz"), "rt") as f:
            changelog = f.read()
        trailers = re.findall(r"^ -- (.*?)  ", changelog, re.M)
        self.assertEqual(set(trailers), {maintainer}, changelog)
        self.installed("/usr/share/doc/tempivo/copyright")

    def test_wayland_only_sessions_get_qts_wayland_platform(self):
        recommends = run("dpkg-query", "-W", "-f=${Recommends}", "tempivo").stdout
        self.assertIn("qt6-wayland", [r.strip() for r in recommends.split(",")])

    def test_the_files_are_where_a_desktop_finds_them(self):
        multiarch = run("dpkg-architecture", "-qDEB_HOST_MULTIARCH").stdout.strip()
        self.installed(f"/usr/lib/{multiarch}/tempivo/tempivo-audio.so")
        desktop = self.installed("/usr/share/applications/tempivo.desktop")
        metainfo = self.installed("/usr/share/metainfo/tempivo.metainfo.xml")
        for size in (16, 32, 48, 64, 128, 256):
            self.installed(f"/usr/share/icons/hicolor/{size}x{size}/apps/tempivo.png")
        self.installed("/usr/share/man/man1/tempivo.1.gz")
        out = run("desktop-file-validate", desktop, check=False)
        self.assertEqual(out.returncode, 0, out.stdout + out.stderr)
        # The id is the program's plain name, not a reverse domain: a choice.
        out = run("appstreamcli", "validate", "--no-net",
                  "--override=cid-desktopapp-is-not-rdns=info", metainfo, check=False)
        self.assertEqual(out.returncode, 0, out.stdout + out.stderr)
        self.assertEqual(run("/usr/bin/tempivo", "--version").stdout.strip(),
                         "Tempivo " + installed_version())

    def test_the_installed_program_plays_a_wav_and_a_midi_file(self):
        for media in (self.tone, self.midi):
            with self.subTest(os.path.basename(media)):
                recording = Recording(self.services)
                self.addCleanup(recording.stop)
                app = self.start(media)
                app.window()
                harness.wait_until(lambda: bursts(recording.levels(), loud=0.01), timeout=15,
                                   what="the sound")
                with open(f"/proc/{app.proc.pid}/maps") as maps:
                    modules = {line.split()[-1] for line in maps if "tempivo-audio" in line}
                self.assertEqual(modules, {self.installed("/tempivo-audio.so")})
                app.stop()
                recording.stop()
