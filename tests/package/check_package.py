#!/usr/bin/python3
# The Debian package as a site meets it, on a machine of its own and as root (CI): lintian,
# stripped and hardened binaries, dpkg -i with the installation's questions answered beforehand
# (debconf-set-selections), the settings' mode and group, the first administrator from the
# installed tallowick-admin, a login and an add in /usr/bin/tallowick under Xvfb, a group
# member's write and what an account outside the group is told, an upgrade over itself, remove
# (the users stay) and purge (they go); then the package built again from a git archive under
# umask 002, whose files must keep their modes.
#   /usr/bin/python3 tests/package/check_package.py build-package/tallowick_1.0_amd64.deb
import grp
import os
import pwd
import stat
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))

from harness import Scenario, StepFailed, expect  # noqa: E402
from scenarios import (LOGIN, MAIN, NEW_USER, add_user, check_desktop_files, expect_record, log_in,  # noqa: E402
                       menu)
import userfile  # noqa: E402

PROGRAM_DIR = "/usr/lib/tallowick"
STATE_DIR = "/var/lib/tallowick"
USER_FILE = STATE_DIR + "/password.mdb"
SETTINGS = "/etc/tallowick/tallowick.ini"
MEMBER = "tallowick-check"
OUTSIDER = "tallowick-outsider"
SITE_PHONE = "+1 (206) 555-0142 & ext. \\1 $HOME"
SITE_KEY = "Harbour Light 'Seven' & /co"
SOURCE_DIR = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))


def run(*argv, input_text=None, check=True):
    result = subprocess.run(argv, input=input_text, capture_output=True, text=True, timeout=300,
                            env=dict(os.environ, LANG="C.UTF-8", DEBIAN_FRONTEND="noninteractive"))
    if check and result.returncode != 0:
        raise StepFailed("%s ended with %d:\n%s%s" % (" ".join(argv), result.returncode, result.stdout, result.stderr))
    return result


def mode_and_owner(path):
    info = os.stat(path)
    return stat.S_IMODE(info.st_mode), pwd.getpwuid(info.st_uid).pw_name, grp.getgrgid(info.st_gid).gr_name


def users(path=USER_FILE):
    return [record[0] for record in userfile.read_user_file(path, SITE_KEY)]


def preseed(*answers):
    run("debconf-set-selections", input_text="".join("tallowick tallowick/%s %s %s\n" % answer for answer in answers))


def settings_lines():
    with open(SETTINGS, encoding="utf-8") as ini:
        return [line for line in ini.read().splitlines() if "=" in line and not line.startswith((";", "#"))]


def debconf_holds(text):
    """Whether any of debconf's databases holds the text (they keep the answers)."""
    folder = "/var/cache/debconf"
    for name in os.listdir(folder):
        with open(os.path.join(folder, name), "rb") as db:
            if text.encode() in db.read():
                return True
    return False


def installed():
    result = run("dpkg-query", "-W", "-f=${Status}", "tallowick", check=False)
    return result.returncode == 0 and "installed" in result.stdout.split()


def check_binaries(sc, deb):
    with sc.step("lintian: no error, no warning, no binary without hardening"):
        report = run("lintian", "--display-info", deb, check=False).stdout.splitlines()
        expect([line for line in report if line.startswith(("E:", "W:"))], [], "lintian's errors and warnings")
        # lintian's information tag hardening-no-fortify-functions also stands on a binary whose
        # every fortifiable call has a size known only at run time, or whose only checked call is
        # one its list lacks (__explicit_bzero_chk): the checked calls are counted below instead.
        expect([line for line in report if "hardening" in line and "hardening-no-fortify-functions" not in line],
               [], "lintian's hardening tags")
    with sc.step("the programs are stripped and carry Debian's hardening"):
        unpacked = tempfile.mkdtemp(prefix="deb-", dir=sc.workdir)
        run("dpkg-deb", "-x", deb, unpacked)
        for name in ["tallowick", "tallowick-admin"]:
            binary = os.path.join(unpacked, PROGRAM_DIR.lstrip("/"), name)
            sections = run("readelf", "-S", "-W", binary).stdout
            expect([s for s in (".symtab", ".debug_info") if s in sections], [], name + ": symbol and debug sections")
            expect("GNU_RELRO" in run("readelf", "-l", "-W", binary).stdout, True, name + ": read-only relocations")
            expect("BIND_NOW" in run("readelf", "-d", "-W", binary).stdout, True, name + ": bound at start")
            symbols = run("readelf", "--dyn-syms", "-W", binary).stdout
            expect("__stack_chk_fail" in symbols, True, name + ": stack protector")
            # _FORTIFY_SOURCE turned a call of known size into its checked form.
            checked = {word.split("@")[0] for word in symbols.split()} - {"__stack_chk_fail"}
            expect(any(symbol.endswith("_chk") for symbol in checked), True,
                   name + ": fortified calls")


def install_and_use(sc, deb):
    with sc.step("dpkg -i: the group, the state folder, the settings and the links beside the program"):
        # Characters that would be syntax to sed, awk or the shell go into the settings as typed.
        preseed(("support-phone", "string", SITE_PHONE), ("key-phrase", "password", SITE_KEY))
        run("dpkg", "-i", deb)
        expect(grp.getgrnam("tallowick").gr_name, "tallowick", "the group")
        expect(mode_and_owner(STATE_DIR), (0o2770, "root", "tallowick"), "the state folder")
        expect((os.readlink(PROGRAM_DIR + "/password.mdb"), os.readlink(PROGRAM_DIR + "/tallowick.ini")),
               (USER_FILE, SETTINGS), "the links beside the program")
        expect(os.path.exists(USER_FILE), False, "a user file before init")
    with sc.step("the answers given beforehand are in the settings, which only root and the group read"):
        expect(settings_lines(), ["KeyPhrase=" + SITE_KEY, "SupportPhone=" + SITE_PHONE], "the settings")
        expect(mode_and_owner(SETTINGS), (0o640, "root", "tallowick"), "the settings' mode")
        expect(debconf_holds(SITE_KEY), False, "the key phrase kept by debconf")
    with sc.step("the installed desktop entry, AppStream metainfo and icons"):
        check_desktop_files(sc, "/usr")
    with sc.step("the first administrator from the installed tallowick-admin, into the state folder"):
        out = run("/usr/bin/tallowick-admin", "init", input_text="Ina Installer\nina\nInstall1\nInstall1\n").stdout
        expect(out.splitlines()[-1], USER_FILE + " (linked from " + PROGRAM_DIR + "/password.mdb): created with the "
               "administrator INA", "what init says")
        expect(os.path.islink(PROGRAM_DIR + "/password.mdb"), True, "the link kept")
        expect(users(), ["INA"], "the users")
        expect(mode_and_owner(USER_FILE)[1:], ("root", "tallowick"), "the new file's owner and group")
        expect(run("/usr/bin/tallowick-admin", "check").stdout, "1 records, no problems\n", "what check says")
    program = sc.start(PROGRAM_DIR, "/usr/bin/tallowick")
    with sc.step("/usr/bin/tallowick under Xvfb: a login, then an add of a user"):
        log_in(program, "ina", "install1")
        program.wait_gone(LOGIN)
        menu(program, "n")
        program.window(NEW_USER)
        started = userfile.now()
        add_user(program, "Bob Baker", "bob", "Bobpass1", "bobpass1")
        program.key(MAIN, "alt+e")
        expect(program.wait_exit(), 0, "the exit code")
        records = userfile.read_user_file(USER_FILE, SITE_KEY)
        expect_record(records[1], "BOB", "BOB BAKER", "BOBPASS1", "2", started, "Bob's record")
        expect(sorted(os.listdir(STATE_DIR)), ["password.mdb"], "the state folder after the add: no journal left")
        expect(sorted(os.listdir(PROGRAM_DIR)), ["password.mdb", "tallowick", "tallowick-admin", "tallowick.ini"],
               "the program folder: nothing written beside the link")
    with sc.step("an upgrade over itself keeps the site's settings and users, and gives the file to the group"):
        with open(SETTINGS, encoding="utf-8") as ini:
            own = ini.read().replace("SupportPhone=" + SITE_PHONE, "SupportPhone=555-0199")
        with open(SETTINGS, "w", encoding="utf-8") as ini:
            ini.write(own)
        # Without answers (non-interactive) the hand-made change stays; a key phrase given now
        # would make the users unreadable, and is refused.
        preseed(("key-phrase", "password", "Another Phrase"))
        upgrade = run("dpkg", "-i", deb)
        with open(SETTINGS, encoding="utf-8") as ini:
            expect(ini.read(), own, "the settings after the upgrade")
        if "tallowick-admin rekey" not in upgrade.stderr:
            raise StepFailed("the upgrade does not say why the key phrase stays:\n" + upgrade.stderr)
        expect(mode_and_owner(SETTINGS), (0o640, "root", "tallowick"), "the settings' mode after the upgrade")
        expect(users(), ["INA", "BOB"], "the users after the upgrade")
        expect(mode_and_owner(USER_FILE), (0o660, "root", "tallowick"), "the user file")
    with sc.step("a member of the group, not root, adds a user with the installed tool"):
        run("useradd", "--system", "--no-create-home", "--shell", "/usr/sbin/nologin", "--groups", "tallowick", MEMBER)
        try:
            run("runuser", "-u", MEMBER, "--", "/usr/bin/tallowick-admin", "add",
                input_text="Carl Clerk\ncarl\n2\nCarlpass1\nCarlpass1\n")
        finally:
            run("userdel", MEMBER, check=False)
        expect(users(), ["INA", "BOB", "CARL"], "the users after the member's add")
    with sc.step("an account outside the group: check names the permission, the file and the group"):
        run("useradd", "--system", "--no-create-home", "--shell", "/usr/sbin/nologin", OUTSIDER)
        try:
            outside = run("runuser", "-u", OUTSIDER, "--", "/usr/bin/tallowick-admin", "check", check=False)
        finally:
            run("userdel", OUTSIDER, check=False)
        expect(outside.returncode, 3, "check's exit status outside the group")
        for said in ["permission denied", SETTINGS, "group tallowick", "adduser " + OUTSIDER + " tallowick"]:
            if said not in outside.stderr:
                raise StepFailed("check outside the group does not say %r:\n%s" % (said, outside.stderr))
    with sc.step("remove: the program goes, the users and the settings stay"):
        run("dpkg", "-r", "tallowick")
        expect(os.path.exists(PROGRAM_DIR), False, "the program folder after remove")
        expect(users(), ["INA", "BOB", "CARL"], "the users after remove")
        expect(os.path.exists(SETTINGS), True, "the settings after remove")
    with sc.step("purge: the users and the settings go"):
        run("dpkg", "-P", "tallowick")
        expect((os.path.exists(STATE_DIR), os.path.exists("/etc/tallowick")), (False, False),
               "the state folder and the settings folder after purge")
        expect(run("dpkg-statoverride", "--list", SETTINGS, check=False).stdout, "", "the settings' mode recorded")


def check_umask_build(sc):
    """A build from the sources as git archive gives them, under umask 002: the files would
    carry 0664 and the folders 0775 where the install rules left the mode to the build."""
    with sc.step("the package built from a git archive under umask 002: every file's mode its own"):
        source = tempfile.mkdtemp(prefix="archive-", dir=sc.workdir)
        old = os.umask(0o002)
        try:
            archive = subprocess.run(["git", "-C", SOURCE_DIR, "archive", "--format=tar", "HEAD"], check=True,
                                     capture_output=True, timeout=120).stdout
            subprocess.run(["tar", "-x", "-C", source], input=archive, check=True, timeout=120)
            deb = run("bash", os.path.join(source, "tools", "build-package.sh")).stdout.strip()
        finally:
            os.umask(old)
        expect(deb.count("\n"), 0, "what build-package.sh prints: the path alone")
        report = run("lintian", deb, check=False).stdout.splitlines()
        expect([line for line in report if line.startswith(("E:", "W:"))], [], "lintian on the umask 002 build")
        wrong = []
        for line in run("dpkg-deb", "-c", deb).stdout.splitlines():
            mode, path = line.split()[0], line.split()[-1]
            if mode.startswith("l"):
                continue
            fine = ("drwxr-xr-x",) if mode.startswith("d") else ("-rw-r--r--", "-rwxr-xr-x")
            if mode not in fine:
                wrong.append((mode, path))
        expect(wrong, [], "files and folders of another mode")


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: check_package.py PACKAGE.deb")
    if os.geteuid() != 0:
        sys.exit("check_package.py installs the package: run it as root on a machine of its own")
    if installed():
        sys.exit("tallowick is installed already; this check installs and purges it")
    deb = os.path.abspath(sys.argv[1])
    sc = Scenario("package", None, tempfile.mkdtemp(prefix="tallowick-package-"))
    ok = False
    try:
        check_binaries(sc, deb)
        install_and_use(sc, deb)
        check_umask_build(sc)
        ok = True
    except StepFailed as error:
        print("FAIL package\n%s" % error, flush=True)
    finally:
        sc.close()
        run("dpkg", "-P", "tallowick", check=False)
    print("PASS package" if ok else "work folder kept: " + sc.workdir, flush=True)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
