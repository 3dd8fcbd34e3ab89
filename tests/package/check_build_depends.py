# SPDX-License-Identifier: GPL-3.0-or-later
"""debian/control's Build-Depends and the build group of scripts/install-deps name
the same packages: a library added to one only either breaks the package build on
a clean system or leaves scripts/package without what it needs."""

import os
import re
import sys

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
# What the group holds besides the build's own needs, and what debian/control
# names in its own terms: build-essential is implied by every Debian build, and
# JACK 2's development package is named only to steer apt's choice for
# libfluidsynth-dev on a machine with jackd2.
GROUP_ONLY = {"build-essential", "libjack-jackd2-dev"}
CONTROL_ONLY = {"debhelper-compat"}


def install_deps_build_group(text):
    """The package names of the `group_build=(...)` array, comments left out."""
    group = re.search(r"^group_build=\((.*?)^\)", text, re.M | re.S)
    if group is None:
        raise AssertionError("scripts/install-deps has no group_build")
    names = []
    for line in group.group(1).splitlines():
        names += line.split("#", 1)[0].split()
    return set(names)


def build_depends(text):
    """The package names of the source stanza's Build-Depends (versions,
    architectures and profiles left out)."""
    field = re.search(r"^Build-Depends:(.*(?:\n[ \t].*)*)", text, re.M)
    if field is None:
        raise AssertionError("debian/control has no Build-Depends")
    names = set()
    for relation in field.group(1).split(","):
        for alternative in relation.split("|"):
            name = re.sub(r"\(.*?\)|\[.*?\]|<.*?>", "", alternative).strip()
            if name:
                names.add(name)
    return names


def main():
    with open(os.path.join(ROOT, "scripts", "install-deps")) as f:
        group = install_deps_build_group(f.read())
    with open(os.path.join(ROOT, "debian", "control")) as f:
        control = build_depends(f.read())
    if not group or not control:
        sys.exit(f"found no build packages: install-deps {group}, debian/control {control}")
    problems = []
    missing = sorted(group - GROUP_ONLY - control)
    extra = sorted(control - CONTROL_ONLY - group)
    if missing:
        problems.append(f"debian/control's Build-Depends lacks {' '.join(missing)}")
    if extra:
        problems.append(f"scripts/install-deps' build group lacks {' '.join(extra)}")
    if problems:
        sys.exit("; ".join(problems))
    print(f"build packages agree: {' '.join(sorted(control))}")


if __name__ == "__main__":
    main()
