"""The Debian package, installed for real with apt as root: its files where a
desktop finds them and valid, the installed program in a real X server playing a
WAV and a MIDI file through the installed sound module into a private PulseAudio,
and a clean removal. A copy of tempivo that was installed before is saved with
dpkg-repack and put back afterwards."""

import os
import subprocess
import tempfile
import unittest

import harness
from test_playback import Recording, bursts, write_media

DEB = os.environ.get("TEMPIVO_DEB", "")


def run(*argv, check=True):
    return subprocess.run(argv, capture_output=True, text=True, check=check,
                          env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))


def installed_version():
    out = run("dpkg-query", "-W", "-f=${Status} ${Version}", "tempivo", check=False).stdout
    return out.split()[-1] if out.startswith("install ok installed") else None


class Package(harness.TestCase):
    sound = True

    @classmethod
    def setUpClass(cls):
        if not DEB:
            raise unittest.SkipTest("TEMPIVO_DEB does not name a package (scripts/package makes it)")
        if os.geteuid() != 0:
            raise unittest.SkipTest("installing a package needs root")
        cls.saved = tempfile.mkdtemp(prefix="tempivo-saved-")
        cls.addClassCleanup(cls.restore)
        if installed_version():
            subprocess.run(["dpkg-repack", "tempivo"], cwd=cls.saved, check=True,
                           capture_output=True)
            run("dpkg", "--purge", "tempivo")
        run("apt-get", "install", "-y", "-q", "--no-install-recommends", os.path.abspath(DEB))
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

    def installed(self, suffix):
        found = [f for f in self.files if f.endswith(suffix)]
        self.assertEqual(len(found), 1, f"{suffix} in {self.files}")
        return found[0]

    def test_the_package_is_lintian_clean(self):
        out = run("lintian", "--fail-on", "error,warning", DEB, check=False)
        self.assertEqual(out.returncode, 0, out.stdout + out.stderr)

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
