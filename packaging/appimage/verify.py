#!/usr/bin/python3
"""scripts/package --verify: the AppImage on a bare Debian 12 with none of the build's libraries.

Builds two releases from this tree (the project's version and the next patch version, against
the fleet simulator), then for each of two roots made with mmdebstrap (minbase plus what a
desktop has: the X11 client, GL and sound libraries, CA certificates and Xvfb for the test; one
with FUSE 3, one without it and with /dev/fuse hidden), cached under ~/.cache/pelorin/verify:

  1. checks that every library the image's programs and plugins name is in the image, or is one
     of the system libraries the README lists, present in the root (and that nothing is missing);
  2. runs the deck's end-to-end test with the AppImage, inside the root, as the console: sign-in
     through the scheme, JPEG and live WebRTC video, driving, quitting;
  3. updates the older AppImage, running inside the root, to the newer one and sees it restart.

The simulator, xdotool and the test driver run on this machine; the display (the root's Xvfb)
and the console run inside the root, all in one network namespace of their own.

    scripts/package --verify [--keep-packages] [--refresh-roots]

Long (minutes) and needs root (chroot, mounts) and the network for mmdebstrap's first run. Not
part of CI."""

import argparse
import importlib.machinery
import os
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROOT = HERE.parents[1]
CACHE = Path(os.environ.get("XDG_CACHE_HOME", Path.home() / ".cache")) / "pelorin" / "verify"
# What a desktop has (its X11 client, GL and sound libraries) and Xvfb for the test.
DESKTOP = ["xvfb", "libx11-6", "libx11-xcb1", "libxcb1", "libgl1", "libegl1", "libopengl0", "libasound2",
           "libpulse0", "ca-certificates"]
VARIANTS = {"fuse": DESKTOP + ["fuse3"], "nofuse": DESKTOP}


def run(cmd, **kw):
    print("+", " ".join(map(str, cmd)), flush=True)
    return subprocess.run(cmd, check=True, **kw)


def project_version():
    m = re.search(r"project\(pelorin VERSION ([0-9.]+)", (ROOT / "CMakeLists.txt").read_text())
    return m.group(1)


def next_patch(version):
    major, minor, patch = version.split(".")
    return "%s.%s.%d" % (major, minor, int(patch) + 1)


def apt_sources():
    """The machine's own package sources (files mmdebstrap pastes into the root's sources list), so
    the roots come from wherever this machine's apt is pointed."""
    found = [p for p in [Path("/etc/apt/sources.list")] if p.is_file() and p.stat().st_size]
    found += sorted(Path("/etc/apt/sources.list.d").glob("*.list"))
    found += sorted(Path("/etc/apt/sources.list.d").glob("*.sources"))
    if not found:
        sys.exit("verify: this machine has no apt sources to build the roots from")
    return [str(p) for p in found]


def make_root(name, packages, refresh):
    root = CACHE / ("debian12-desktop-" + name)
    stamp = root / ".pelorin-packages"
    wanted = ",".join(sorted(packages))
    if root.is_dir() and not refresh and stamp.exists() and stamp.read_text() == wanted:
        return root
    partial = CACHE / (root.name + ".partial")
    shutil.rmtree(partial, ignore_errors=True)
    shutil.rmtree(root, ignore_errors=True)
    CACHE.mkdir(parents=True, exist_ok=True)
    run(["mmdebstrap", "--variant=minbase", "--include=" + wanted, "bookworm", str(partial)] + apt_sources())
    (partial / ".pelorin-packages").write_text(wanted)
    os.rename(partial, root)
    return root


def elf_files(folder):
    for path in Path(folder).rglob("*"):
        if path.is_file() and not path.is_symlink():
            with open(path, "rb") as fh:
                if fh.read(4) == b"\x7fELF":
                    yield path


def needed(path):
    out = subprocess.run(["readelf", "-d", str(path)], capture_output=True, text=True).stdout
    return re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", out)


def check_libraries(image, root):
    """Every library an ELF file of the image names: in the image's usr/lib, or an allowed system
    library present in the root. Then ldd inside the root: nothing "not found"."""
    package = importlib.machinery.SourceFileLoader("package", str(ROOT / "scripts" / "package")).load_module()
    work = Path(tempfile.mkdtemp(prefix="verify-ldd-", dir=root / "tmp"))
    try:
        run([str(image), "--appimage-extract", str(work / "AppDir")], stdout=subprocess.DEVNULL)
        appdir = work / "AppDir"
        bundled = {p.name for p in (appdir / "usr" / "lib").iterdir()}
        listed = subprocess.run(["chroot", str(root), "ldconfig", "-p"], capture_output=True, text=True).stdout
        system = {line.split()[0] for line in listed.splitlines()[1:] if line.strip()}
        outside, missing = {}, []
        for elf in elf_files(appdir):
            for name in needed(elf):
                if name in bundled:
                    continue
                if not package.SYSTEM_RE.match(name):
                    outside.setdefault(name, []).append(str(elf.relative_to(appdir)))
                elif name not in system:
                    missing.append((name, str(elf.relative_to(appdir))))
        inside = "/" + str(work.relative_to(root))
        for elf in elf_files(appdir):
            rel = "/" + str(elf.relative_to(root))
            out = subprocess.run(["chroot", str(root), "env", "LD_LIBRARY_PATH=%s/AppDir/usr/lib" % inside, "ldd", rel],
                                 capture_output=True, text=True).stdout
            missing += [(line.split()[0], rel) for line in out.splitlines() if "not found" in line]
        if outside or missing:
            for name, users in sorted(outside.items()):
                print("  outside the image and not a system library: %s (%s)" % (name, ", ".join(users[:3])))
            for name, user in missing:
                print("  missing in the bare system: %s (%s)" % (name, user))
            raise SystemExit("verify: library check failed")
        used = sorted({n for e in elf_files(appdir) for n in needed(e) if n not in bundled})
        print("libraries: everything resolves in the image except the system's " + ", ".join(used))
    finally:
        shutil.rmtree(work, ignore_errors=True)


def runner(root, fuse, folder):
    """A program that runs its arguments inside `root`, sharing /tmp (the test's files, the X
    socket) and this network namespace; without FUSE, /dev/fuse cannot be opened there."""
    hide = "" if fuse else "mount --bind /dev/null \"$R/dev/fuse\"\n"
    script = folder / ("in-root-" + ("fuse" if fuse else "nofuse"))
    script.write_text("""#!/bin/sh
# Runs "$@" inside the bare root.
R=%s
exec unshare -m --propagation private sh -c '
set -e
R="$0"
mount -t proc proc "$R/proc"
mount --rbind /dev "$R/dev"
mount --rbind /sys "$R/sys"
%smount --rbind /tmp "$R/tmp"
exec chroot "$R" "$@"' "$R" "$@"
""" % (root, hide))
    script.chmod(0o755)
    return script


def wrapper(run_in_root, image, folder, name):
    """PELORIN_BIN for the e2e tests: the AppImage, started inside the root."""
    script = folder / name
    script.write_text('#!/bin/sh\nexec "%s" "%s" "$@"\n' % (run_in_root, image))
    script.chmod(0o755)
    return script


def in_namespace(cmd, env):
    """`cmd` in a fresh network namespace with loopback and a veth pair (WebRTC ignores lo)."""
    setup = ("ip link set lo up; ip link add v0 type veth peer name v1; ip addr add 198.18.0.1/24 dev v0; "
             "ip addr add 198.18.0.2/24 dev v1; ip link set v0 up; ip link set v1 up; exec \"$@\"")
    return subprocess.run(["unshare", "-n", "sh", "-c", setup, "sh"] + cmd, env=env).returncode


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--keep-packages", action="store_true", help="use the packages already in dist/")
    ap.add_argument("--refresh-roots", action="store_true", help="make the cached roots again")
    args = ap.parse_args()
    if os.geteuid() != 0:
        sys.exit("verify: needs root (chroot and mounts)")

    old, new = project_version(), next_patch(project_version())
    dist = ROOT / "dist"
    for version in (old, new):
        if not args.keep_packages or not (dist / ("pelorin-%s-x86_64.AppImage" % version)).exists():
            run([str(ROOT / "scripts" / "package"), "--sim", "--version", version,
                 "--notes", "Release %s of the verification run." % version])
    old_image = dist / ("pelorin-%s-x86_64.AppImage" % old)
    new_feed = dist / ("pelorin-%s-x86_64.json" % new)
    print("package: %s is %.1f MB" % (old_image.name, old_image.stat().st_size / 1e6))

    results = []
    work = Path(tempfile.mkdtemp(prefix="pelorin-verify-", dir="/tmp"))
    try:
        staged = work / old_image.name
        shutil.copy2(old_image, staged)
        staged_feed = work / new_feed.name
        shutil.copy2(new_feed, staged_feed)
        shutil.copy2(dist / new_feed.name.replace(".json", ".AppImage"), work)
        for variant, packages in VARIANTS.items():
            root = make_root(variant, packages, args.refresh_roots)
            if variant == "fuse":
                check_libraries(staged, root)
            run_in_root = runner(root, variant == "fuse", work)
            bindir = work / ("bin-" + variant)
            bindir.mkdir()
            # The display server of the test is the root's own Xvfb.
            (bindir / "Xvfb").write_text('#!/bin/sh\nexec "%s" /usr/bin/Xvfb "$@"\n' % run_in_root)
            (bindir / "Xvfb").chmod(0o755)
            env = dict(os.environ, PATH="%s:%s" % (bindir, os.environ["PATH"]),
                       PELORIN_SIGNIN_URL="http://127.0.0.1:47800", PELORIN_IMAGE_RUNNER=str(run_in_root))
            console = wrapper(run_in_root, staged, work, "console-" + variant)
            rc = in_namespace(["/usr/bin/python3", str(HERE / "appimage_e2e.py"), "session", str(console)], env)
            results.append(("%s: session (sign-in, JPEG and WebRTC video, drive, quit)" % variant, rc))
            rc = in_namespace(["/usr/bin/python3", str(HERE / "appimage_e2e.py"), "update", str(staged),
                               str(staged_feed), "--runner", str(run_in_root)], env)
            results.append(("%s: update %s -> %s in place, restart" % (variant, old, new), rc))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print()
    for what, rc in results:
        print("%-70s %s" % (what, "ok" if rc == 0 else "FAILED (%d)" % rc))
    sys.exit(0 if all(rc == 0 for _, rc in results) else 1)


if __name__ == "__main__":
    main()
