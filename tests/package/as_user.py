#!/usr/bin/python3
# What a user outside the group tallowick does on the installed package, run AS that user by
# check_package.py (root), with a clean environment. Two commands:
#   as_user.py desktop   the installed program on an X server and accessibility bus of this
#                        user's own: a wrong password, a login, the own password changed, and
#                        as the administrator an add and a delete, through the dialogs. After
#                        each step it prints
#                        "@done STEP [DETAIL]" and waits for a line on standard input, so that
#                        root reads the user file between the steps.
#   as_user.py attempts PID
#                        each way at the users and the settings that the files' modes and the
#                        kernel must refuse, on the running keeper PID and on one it starts
#                        itself; prints one JSON object, attempt -> "allowed" or the refusal.
import ctypes
import errno
import json
import os
import socket
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

PROGRAM_DIR = "/usr/lib/tallowick"
KEEPER = PROGRAM_DIR + "/tallowick-keeper"
USER_FILE = "/var/lib/tallowick/password.mdb"
SETTINGS = "/etc/tallowick/tallowick.ini"
PTRACE_ATTACH, PTRACE_DETACH = 16, 17


def done(step, detail=""):
    print(("@done %s %s" % (step, detail)).rstrip(), flush=True)
    if sys.stdin.readline().strip() != "next":
        sys.exit(0)


def desktop():
    from harness import Scenario, StepFailed, expect
    from scenarios import CHANGE, DELETE, LOGIN, MAIN, NEW_USER, add_user, answer_box, change_in_dialog, log_in, menu
    sc = Scenario("as-user", None, tempfile.mkdtemp(prefix="desktop-", dir=os.environ["HOME"]))
    try:
        program = sc.start(PROGRAM_DIR, "/usr/bin/tallowick")
        with sc.step("the installed program: a wrong password"):
            log_in(program, "bob", "wrong11")
            answer_box(program, "Password", "Invalid password - please try again")
        done("refused")
        with sc.step("the installed program: a login as a staff user"):
            program.type(LOGIN, "bobpass1")
            program.key(LOGIN, "Return")
            program.wait_gone(LOGIN)
            program.window(MAIN)
        done("logged-in", str(program.pid))
        with sc.step("Change PW: the own password, through the dialog"):
            menu(program, "c")
            program.window(CHANGE)
            change_in_dialog(program, "bobpass1", "Bobnew22", "bobnew22")
        done("changed")
        with sc.step("Enter PW as the administrator, then New User: an add"):
            menu(program, "e")
            log_in(program, "ina", "install1")
            program.wait_gone(LOGIN)
            menu(program, "n")
            program.window(NEW_USER)
            add_user(program, "Dora Desk", "dora", "Dorapass1", "dorapass1")
        done("added")
        with sc.step("Delete User: the new user, Yes"):
            menu(program, "d")
            program.window(DELETE)
            program.click(DELETE, "list item", "DORA, DORA DESK")
            program.click(DELETE, "push button", "Delete")
            answer_box(program, "Delete User", "Do you really wish to delete User DORA, DORA DESK", ("Yes", "No"), "y")
            answer_box(program, "Delete OK", "Delete was successfull.")
            program.wait_for(lambda: "DORA, DORA DESK" not in program.list_items(DELETE), "Dora's line to go")
            program.click(DELETE, "push button", "Cancel")
            program.wait_gone(DELETE)
        done("deleted")
        with sc.step("Exit"):
            program.key(MAIN, "alt+e")
            expect(program.wait_exit(), 0, "the exit code")
        done("ended")
    except StepFailed as error:
        print("@failed %s" % str(error).replace("\n", "\n@failed "), flush=True)
        sys.exit(1)
    finally:
        sc.close()


def refusal(action):
    """What an attempt met: "allowed", or the name of the error that refused it."""
    try:
        action()
        return "allowed"
    except OSError as error:
        return errno.errorcode.get(error.errno, str(error.errno))


def read_first_byte(path):
    with open(path, "rb") as stream:
        stream.read(1)


def open_for_writing(path):
    with open(path, "r+b"):
        pass


def read_memory(pid):
    # A mapped address of the process: the first line of its maps, if that can be read; else
    # any address, since the open alone must fail.
    address = 0x400000
    try:
        with open("/proc/%d/maps" % pid) as maps:
            address = int(maps.readline().split("-")[0], 16)
    except OSError:
        pass
    with open("/proc/%d/mem" % pid, "rb", buffering=0) as memory:
        memory.seek(address)
        memory.read(16)


libc = ctypes.CDLL(None, use_errno=True)
libc.ptrace.argtypes = [ctypes.c_long, ctypes.c_long, ctypes.c_void_p, ctypes.c_void_p]
libc.ptrace.restype = ctypes.c_long


def attach(pid):
    if libc.ptrace(PTRACE_ATTACH, pid, None, None) == -1:
        code = ctypes.get_errno()
        raise OSError(code, os.strerror(code))
    os.waitpid(pid, 0)
    libc.ptrace(PTRACE_DETACH, pid, None, None)


def on_process(pid):
    return {
        "ptrace attach": refusal(lambda: attach(pid)),
        "/proc/PID/mem": refusal(lambda: read_memory(pid)),
        "/proc/PID/environ": refusal(lambda: read_first_byte("/proc/%d/environ" % pid)),
    }


def attempts(keeper_pid):
    found = {
        "read the user file": refusal(lambda: read_first_byte(USER_FILE)),
        "read the user file through the link": refusal(lambda: read_first_byte(PROGRAM_DIR + "/password.mdb")),
        "open the user file for writing": refusal(lambda: open_for_writing(USER_FILE)),
        "list the users' folder": refusal(lambda: os.listdir(os.path.dirname(USER_FILE))),
        "read the settings": refusal(lambda: read_first_byte(SETTINGS)),
        "read the settings through the link": refusal(lambda: read_first_byte(PROGRAM_DIR + "/tallowick.ini")),
    }
    for name, result in on_process(keeper_pid).items():
        found["the program's keeper: " + name] = result
    # A keeper of one's own, as the program starts it: a child over a socket pair. A parent may
    # trace its child where the kernel allows any tracing at all.
    ours, theirs = socket.socketpair()
    child = subprocess.Popen([KEEPER], stdin=theirs, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                             env={}, close_fds=True)
    theirs.close()
    try:
        for name, result in on_process(child.pid).items():
            found["a keeper of one's own: " + name] = result
    finally:
        ours.close()
        try:
            child.wait(10)
        except subprocess.TimeoutExpired:
            child.kill()
            child.wait(5)
    # The same on a program of one's own that is not set-group-ID: these must be allowed, or the
    # refusals above would show nothing about the keeper.
    plain = subprocess.Popen(["sleep", "60"])
    try:
        for name, result in on_process(plain.pid).items():
            found["a plain child: " + name] = result
    finally:
        plain.kill()
        plain.wait(5)
    print(json.dumps(found, indent=1, sort_keys=True), flush=True)


def main():
    if sys.argv[1:2] == ["desktop"]:
        desktop()
    elif sys.argv[1:2] == ["attempts"] and len(sys.argv) == 3:
        attempts(int(sys.argv[2]))
    else:
        sys.exit("usage: as_user.py desktop | attempts KEEPER_PID")


if __name__ == "__main__":
    main()
