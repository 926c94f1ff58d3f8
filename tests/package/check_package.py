#!/usr/bin/python3
# The Debian package as a site meets it, on a machine of its own and as root (CI): lintian,
# stripped and hardened binaries, dpkg -i, the first administrator from the installed
# tallowick-admin, a login and an add in /usr/bin/tallowick under Xvfb, a group member's write,
# an upgrade over itself, remove (the users stay) and purge (they go).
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
    return [record[0] for record in userfile.read_user_file(path)]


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
        run("dpkg", "-i", deb)
        expect(grp.getgrnam("tallowick").gr_name, "tallowick", "the group")
        expect(mode_and_owner(STATE_DIR), (0o2770, "root", "tallowick"), "the state folder")
        expect((os.readlink(PROGRAM_DIR + "/password.mdb"), os.readlink(PROGRAM_DIR + "/tallowick.ini")),
               (USER_FILE, SETTINGS), "the links beside the program")
        expect(os.path.exists(USER_FILE), False, "a user file before init")
    with sc.step("the installed desktop entry, AppStream metainfo and icons"):
        check_desktop_files(sc, "/usr")
    with sc.step("the first administrator from the installed tallowick-admin, into the state folder"):
        out = run("/usr/bin/tallowick-admin", "init", input_text="Ina Installer\nina\nInstall1\nInstall1\n").stdout
        expect(out, PROGRAM_DIR + "/password.mdb: created with the administrator INA\n", "what init says")
        expect(os.path.islink(PROGRAM_DIR + "/password.mdb"), True, "the link kept")
        expect(users(), ["INA"], "the users")
        expect(mode_and_owner(USER_FILE)[1:], ("root", "tallowick"), "the new file's owner and group")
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
        records = userfile.read_user_file(USER_FILE)
        expect_record(records[1], "BOB", "BOB BAKER", "BOBPASS1", "2", started, "Bob's record")
        expect(sorted(os.listdir(STATE_DIR)), ["password.mdb"], "the state folder after the add: no journal left")
        expect(sorted(os.listdir(PROGRAM_DIR)), ["password.mdb", "tallowick", "tallowick-admin", "tallowick.ini"],
               "the program folder: nothing written beside the link")
    with sc.step("an upgrade over itself keeps the site's settings and users, and gives the file to the group"):
        with open(SETTINGS, encoding="utf-8") as ini:
            own = ini.read().replace("SupportPhone=555-0100", "SupportPhone=555-0199")
        with open(SETTINGS, "w", encoding="utf-8") as ini:
            ini.write(own)
        run("dpkg", "-i", deb)
        with open(SETTINGS, encoding="utf-8") as ini:
            expect(ini.read(), own, "the settings after the upgrade")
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
    with sc.step("remove: the program goes, the users and the settings stay"):
        run("dpkg", "-r", "tallowick")
        expect(os.path.exists(PROGRAM_DIR), False, "the program folder after remove")
        expect(users(), ["INA", "BOB", "CARL"], "the users after remove")
        expect(os.path.exists(SETTINGS), True, "the settings after remove")
    with sc.step("purge: the users and the settings go"):
        run("dpkg", "-P", "tallowick")
        expect((os.path.exists(STATE_DIR), os.path.exists("/etc/tallowick")), (False, False),
               "the state folder and the settings folder after purge")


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
