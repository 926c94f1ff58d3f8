#!/usr/bin/python3
# The Debian package as a site meets it, on a machine of its own and as root (CI): lintian,
# stripped and hardened binaries, dpkg -i with the installation's questions answered beforehand
# (debconf-set-selections), the modes of the settings and the set-group-ID keeper, the first
# administrator from the installed tallowick-admin, a login and an add in /usr/bin/tallowick
# under Xvfb, a group member's write and what an account outside the group is told, an upgrade
# over itself; then a real user outside the group (useradd), who uses the installed program
# through the keeper (a login, the own password, an add and a delete as the administrator) and
# is refused every other way at the users; remove (the users stay) and purge (they go); an
# upgrade from 1.0, whose users were members of the group; then the package built again from a
# git archive under umask 002, whose files must keep their modes.
#   /usr/bin/python3 tests/package/check_package.py build-package/tallowick_1.1_amd64.deb
import contextlib
import grp
import hashlib
import json
import os
import pwd
import queue
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))

from harness import Scenario, StepFailed, expect  # noqa: E402
from scenarios import (LOGIN, MAIN, NEW_USER, add_user, check_desktop_files, expect_record, log_in,  # noqa: E402
                       menu)
import userfile  # noqa: E402

PROGRAM_DIR = "/usr/lib/tallowick"
STATE_DIR = "/var/lib/tallowick"
USER_FILE = STATE_DIR + "/password.mdb"
SETTINGS = "/etc/tallowick/tallowick.ini"
KEEPER = PROGRAM_DIR + "/tallowick-keeper"
LOGIN_WAIT = STATE_DIR + "/tallowick-login-wait"
MEMBER = "tallowick-check"
OUTSIDER = "tallowick-outsider"
# A user of the program as the package now wants them: a real account with a home, in no group
# of the package.
USER = "tallowick-user"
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


def expect_modes(when, user_file=False):
    """The modes that keep the users and the key phrase from all but root, the group and the keeper."""
    expect(mode_and_owner(STATE_DIR), (0o2770, "root", "tallowick"), "the state folder " + when)
    expect(mode_and_owner(SETTINGS), (0o640, "root", "tallowick"), "the settings " + when)
    expect(mode_and_owner(KEEPER), (0o2755, "root", "tallowick"), "the keeper " + when)
    expect(mode_and_owner(LOGIN_WAIT), (0o660, "root", "tallowick"), "the keeper's wait file " + when)
    if user_file:
        expect(mode_and_owner(USER_FILE), (0o660, "root", "tallowick"), "the user file " + when)
    expect(run("dpkg-statoverride", "--list", KEEPER).stdout.split(), ["root", "tallowick", "2755", KEEPER],
           "the keeper's mode as dpkg records it " + when)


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
        for name in ["tallowick", "tallowick-admin", "tallowick-keeper", "tallowick-date-forms.so"]:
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
        expect_modes("after the install")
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
        expect(sorted(os.listdir(STATE_DIR)), ["password.mdb", "tallowick-login-wait"],
               "the state folder after the add: no journal left")
        expect(sorted(os.listdir(PROGRAM_DIR)),
               ["password.mdb", "tallowick", "tallowick-admin", "tallowick-date-forms.so", "tallowick-keeper",
                "tallowick.ini"],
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
        expect_modes("after the upgrade", user_file=True)
        expect("gpasswd" in upgrade.stderr, False, "a word on the group's members in an upgrade from this version")
        expect(users(), ["INA", "BOB"], "the users after the upgrade")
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


def remove_and_purge(sc):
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
        expect(run("dpkg-statoverride", "--list", KEEPER, check=False).stdout, "", "the keeper's mode recorded")


def as_user(*argv, input_text=None):
    """A command run as USER, with its own user and group IDs and groups and a clean environment."""
    return run("setpriv", "--reuid", USER, "--regid", USER, "--init-groups", "--reset-env", "--", *argv,
               input_text=input_text, check=False)


def sha256(path=USER_FILE):
    with open(path, "rb") as stream:
        return hashlib.sha256(stream.read()).hexdigest()


def listed():
    """The users as root reads them with the installed tool: {ID: (name, level)}."""
    out = run("/usr/bin/tallowick-admin", "list", "--json").stdout
    return {entry["id"]: (entry["name"], entry["level"]) for entry in json.loads(out)}


def process_ids(pid):
    """(uid, real gid, effective gid, parent) of a running process."""
    with open("/proc/%d/status" % pid) as status:
        fields = dict(line.split(":", 1) for line in status.read().splitlines() if ":" in line)
    return (int(fields["Uid"].split()[0]), int(fields["Gid"].split()[0]), int(fields["Gid"].split()[1]),
            int(fields["PPid"]))


def keeper_of(program_pid):
    """The keeper the program started, as root finds it: its child running the installed keeper."""
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                if process_ids(int(entry))[3] == program_pid and os.readlink("/proc/%s/exe" % entry) == KEEPER:
                    return int(entry)
            except OSError:
                continue
    return None


class UserDesktop:
    """tests/package/as_user.py desktop, run as USER; it stops after each step until told on."""

    def __init__(self, script):
        self.lines = []
        self.process = subprocess.Popen(
            ["setpriv", "--reuid", USER, "--regid", USER, "--init-groups", "--reset-env", "--",
             "/usr/bin/python3", script, "desktop"],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, bufsize=1,
            start_new_session=True, cwd="/")
        # Its lines through a queue, so that a wait can end: a buffered reader may hold a line
        # that select would not see.
        self.said = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            self.said.put(line.rstrip("\n"))
        self.said.put(None)

    def until(self, step, timeout=300):
        """What the step reported when done; its output is passed on."""
        failed = []
        while True:
            try:
                line = self.said.get(timeout=timeout)
            except queue.Empty:
                line = None
                failed.append("(no word for %d s)" % timeout)
            if line is None:
                raise StepFailed("the user's desktop ended before the step %r:\n%s" % (
                    step, "\n".join(failed or self.lines[-40:])))
            self.lines.append(line)
            if line.startswith("@failed "):
                failed.append(line[len("@failed "):])
            elif line.startswith("@done "):
                name, _, detail = line[len("@done "):].partition(" ")
                expect(name, step, "the step the user's desktop finished")
                return detail
            else:
                print("    (as %s)%s" % (USER, line), flush=True)

    def go_on(self):
        self.process.stdin.write("next\n")
        self.process.stdin.flush()

    def close(self):
        if self.process.poll() is None:
            with contextlib.suppress(OSError):
                self.process.stdin.close()
            try:
                self.process.wait(30)
            except subprocess.TimeoutExpired:
                os.killpg(self.process.pid, signal.SIGKILL)
                self.process.wait(10)


def expect_refused(what, result, before):
    expect(result.returncode != 0 and "permission denied" in result.stderr, True,
           "%s as %s refused for a permission (exit %d):\n%s" % (what, USER, result.returncode, result.stderr))
    expect(sha256(), before, "the user file after " + what)


def user_outside_the_group(sc):
    home = "/home/" + USER
    with sc.step("a real user outside the group, with the test's scripts where it may read them"):
        run("useradd", "--create-home", "--shell", "/bin/sh", USER)
        expect([g.gr_name for g in grp.getgrall() if USER in g.gr_mem], [], "the user's supplementary groups")
        scripts = os.path.join(home, "tests")
        os.mkdir(scripts)
        here = os.path.dirname(os.path.abspath(__file__))
        for name in ["harness.py", "scenarios.py", "userfile.py"]:
            shutil.copy(os.path.join(here, "..", "e2e", name), scripts)
        shutil.copy(os.path.join(here, "as_user.py"), scripts)
        for name in [scripts] + [os.path.join(scripts, name) for name in os.listdir(scripts)]:
            shutil.chown(name, USER, USER)
    try:
        user_session(sc, os.path.join(scripts, "as_user.py"))
        with sc.step("the same user with tallowick-admin and sqlite3: refused, the file unchanged"):
            before = sha256()
            expect_refused("tallowick-admin list", as_user("/usr/bin/tallowick-admin", "list"), before)
            expect_refused("tallowick-admin show", as_user("/usr/bin/tallowick-admin", "show", "ina"), before)
            expect_refused("tallowick-admin add", as_user("/usr/bin/tallowick-admin", "add",
                                                          input_text="Eve Evil\neve\n5\nEvepass1\nEvepass1\n"), before)
            expect_refused("tallowick-admin delete", as_user("/usr/bin/tallowick-admin", "delete", "--yes", "ina"),
                           before)
            shell = as_user("sqlite3", USER_FILE, "UPDATE Passwords SET Name = 'EVE'")
            expect(shell.returncode != 0, True, "sqlite3's write as %s refused:\n%s" % (USER, shell.stderr))
            expect(sha256(), before, "the user file after sqlite3")
            expect(sorted(listed()), ["BOB", "CARL", "INA"], "the users after the refusals")
    finally:
        # What the user's desktop left (its log, a failure's screenshot) outlives the account.
        for name in os.listdir(home) if os.path.isdir(home) else []:
            if name.startswith("desktop-"):
                # Its sockets cannot be copied; the rest is.
                with contextlib.suppress(shutil.Error, OSError):
                    shutil.copytree(os.path.join(home, name), os.path.join(sc.workdir, "as-user-" + name))
        run("userdel", "--remove", USER, check=False)


def user_session(sc, script):
    desktop = UserDesktop(script)
    try:
        with sc.step("as %s: the installed program under Xvfb, a wrong password: the keeper records the wait" % USER):
            before = sha256()
            desktop.until("refused")
            with open(LOGIN_WAIT) as moment:
                waits = moment.read().strip()
            expect(waits.isdigit() and int(waits) > 0, True, "a moment in the wait file after the failure: %r" % waits)
            expect(mode_and_owner(LOGIN_WAIT), (0o660, "root", "tallowick"), "the wait file after the failure")
            expect(sha256(), before, "the user file after the failure")
        desktop.go_on()
        with sc.step("as %s: then a login as BOB through the keeper" % USER):
            started = userfile.now()
            program_pid = int(desktop.until("logged-in"))
            uid, gid = pwd.getpwnam(USER).pw_uid, pwd.getpwnam(USER).pw_gid
            expect(process_ids(program_pid)[:3], (uid, gid, gid), "the program's user, group and effective group")
            keeper = keeper_of(program_pid)
            expect(keeper is None, False, "a keeper started by the program")
            expect(process_ids(keeper)[:3], (uid, gid, grp.getgrnam("tallowick").gr_gid),
                   "the keeper's user, group and effective group")
        with sc.step("as %s, while the keeper runs: the files, its memory and environment, ptrace, refused" % USER):
            before = sha256()
            found = json.loads(as_user("/usr/bin/python3", script, "attempts", str(keeper)).stdout)
            allowed = {name: result for name, result in found.items() if result == "allowed"}
            expect(sorted(allowed), ["a plain child: " + name for name in
                                     ["/proc/PID/environ", "/proc/PID/mem", "ptrace attach"]],
                   "what the user was allowed (all else refused: %r)" % found)
            expect(sha256(), before, "the user file after the attempts")
            expect(keeper_of(program_pid), keeper, "the program's keeper, still running")
        desktop.go_on()
        with sc.step("as %s: Change PW, the own password; root reads the change" % USER):
            desktop.until("changed")
            records = {record[0]: record for record in userfile.read_user_file(USER_FILE, SITE_KEY)}
            expect_record(records["BOB"], "BOB", "BOB BAKER", "BOBNEW22", "2", started, "Bob's record after the change")
            expect(listed()["BOB"], ("BOB BAKER", "2"), "BOB in the tool's list")
        desktop.go_on()
        with sc.step("as %s: Enter PW as the administrator, New User; root reads the add" % USER):
            added = userfile.now()
            desktop.until("added")
            expect(listed().get("DORA"), ("DORA DESK", "2"), "DORA in the tool's list")
            records = {record[0]: record for record in userfile.read_user_file(USER_FILE, SITE_KEY)}
            expect_record(records["DORA"], "DORA", "DORA DESK", "DORAPASS1", "2", added, "Dora's new record")
        desktop.go_on()
        with sc.step("as %s: Delete User; root reads the delete" % USER):
            desktop.until("deleted")
            expect(sorted(listed()), ["BOB", "CARL", "INA"], "the users after the delete")
        desktop.go_on()
        with sc.step("as %s: Exit; the keeper ends with the program" % USER):
            desktop.until("ended")
            expect(process_ids(program_pid) if os.path.exists("/proc/%d" % program_pid) else None, None,
                   "the program after Exit")
            deadline = time.monotonic() + 10
            while os.path.exists("/proc/%d" % keeper) and time.monotonic() < deadline:
                time.sleep(0.1)
            expect(os.path.exists("/proc/%d" % keeper), False, "the keeper 10 s after the program's end")
            expect_modes("after the user's session", user_file=True)
        desktop.go_on()
    finally:
        desktop.close()


def previous_package(sc, deb):
    """The package as 1.0 was, made from this one: version 1.0, the maintainer scripts 1.0
    shipped (kept in tests/package/release-1.0, so that a clone without history tests the
    upgrade too), no keeper."""
    tree = tempfile.mkdtemp(prefix="deb-1.0-", dir=sc.workdir)
    run("dpkg-deb", "-R", deb, tree)
    os.remove(os.path.join(tree, KEEPER.lstrip("/")))
    control = os.path.join(tree, "DEBIAN")
    for name in ["config", "postinst", "postrm", "templates"]:
        with open(os.path.join(control, name), "w", encoding="utf-8") as script:
            with open(os.path.join(SOURCE_DIR, "tests", "package", "release-1.0", name), encoding="utf-8") as kept:
                script.write(kept.read())
    with open(os.path.join(control, "md5sums"), encoding="utf-8") as sums:
        kept = [line for line in sums.read().splitlines() if not line.endswith(KEEPER.lstrip("/"))]
    with open(os.path.join(control, "md5sums"), "w", encoding="utf-8") as sums:
        sums.write("\n".join(kept) + "\n")
    with open(os.path.join(control, "control"), encoding="utf-8") as fields:
        lines = [("Version: 1.0" if line.startswith("Version:") else line) for line in fields.read().splitlines()]
    with open(os.path.join(control, "control"), "w", encoding="utf-8") as fields:
        fields.write("\n".join(lines) + "\n")
    old = os.path.join(sc.workdir, "tallowick_1.0_amd64.deb")
    run("dpkg-deb", "--root-owner-group", "--build", tree, old)
    return old


def upgrade_from_1_0(sc, deb):
    members = [MEMBER, OUTSIDER]
    with sc.step("1.0 installed, its users put into the group as it asked, and root too"):
        run("dpkg", "-i", previous_package(sc, deb))
        expect(os.path.exists(KEEPER), False, "a keeper in 1.0")
        run("/usr/bin/tallowick-admin", "init", input_text="Ina Installer\nina\nInstall1\nInstall1\n")
        for member in members:
            run("useradd", "--system", "--no-create-home", "--shell", "/usr/sbin/nologin", "--groups", "tallowick",
                member)
        run("gpasswd", "--add", "root", "tallowick")
    try:
        with sc.step("the upgrade to this version names each member but root, and how to take it out"):
            kept = sha256()
            upgrade = run("dpkg", "-i", deb)
            told = [line.strip() for line in upgrade.stderr.splitlines() if "gpasswd" in line]
            expect(told, ["gpasswd -d %s tallowick" % member for member in members], "the commands the upgrade gives")
            expect("full administration" in upgrade.stderr or "administrator" in upgrade.stderr, True,
                   "the upgrade says what membership is:\n" + upgrade.stderr)
            expect_modes("after the upgrade from 1.0", user_file=True)
            expect(sha256(), kept, "the user file after the upgrade")
        with sc.step("an upgrade over this version says nothing of the members again"):
            again = run("dpkg", "-i", deb)
            expect([line for line in again.stderr.splitlines() if "gpasswd" in line], [], "the commands given again")
            expect_modes("after the second upgrade", user_file=True)
    finally:
        for member in members:
            run("userdel", member, check=False)
        run("gpasswd", "--delete", "root", "tallowick", check=False)
    with sc.step("purge after the upgrade: the modes recorded go"):
        run("dpkg", "-P", "tallowick")
        for path in [SETTINGS, KEEPER]:
            expect(run("dpkg-statoverride", "--list", path, check=False).stdout, "", "the mode recorded for " + path)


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
        user_outside_the_group(sc)
        remove_and_purge(sc)
        upgrade_from_1_0(sc, deb)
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
