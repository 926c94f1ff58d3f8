#!/usr/bin/python3
# Renders the main window, each dialog and each kind of message box of the real program under
# Xvfb into PNG files: /usr/bin/python3 tests/e2e/screenshots.py --build-dir build --out docs/screenshots
import argparse
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import Scenario  # noqa: E402
from scenarios import (CHANGE, DELETE, LIST, LOGIN, MAIN, MISSING, NEW_USER, answer_box, in_days,  # noqa: E402
                       log_in, make_user_file, menu, wait_label)


def shoot(program, title, out, name):
    wid = program.window(title)
    program.texts(title)
    path = os.path.join(out, name + ".png")
    # The picture counts once two in a row are the same: the window has finished painting.
    previous = None
    for _ in range(20):
        program.desktop.screenshot(path, wid)
        with open(path, "rb") as png:
            picture = png.read()
        if picture == previous:
            break
        previous = picture
    print(path)


def render(sc, out):
    with sc.step("the missing-file box: critical icon, OK"):
        program = sc.start(sc.program_folder("empty"))
        program.message_box(MISSING)
        shoot(program, MISSING, out, "box-critical-missing-file")
        program.key(MISSING, "Return")
        program.wait_exit()

    folder = sc.program_folder()
    make_user_file(sc, folder, others=[("BOB", "BOB BAKER", "BOBPASS1", "2", in_days(30)),
                                       ("OLDIE", "OLGA OLDIE", "OLDPASS1", "3", in_days(-1))])
    program = sc.start(folder)
    with sc.step("the login dialog with an ID and a password typed"):
        program.window(LOGIN)
        program.type(LOGIN, "admin")
        program.key(LOGIN, "Tab")
        program.type(LOGIN, "wrong")
        shoot(program, LOGIN, out, "login")
    with sc.step("a wrong password: exclamation icon, OK"):
        program.key(LOGIN, "Return")
        program.message_box("Password")
        shoot(program, "Password", out, "box-exclamation-invalid-password")
        program.key("Password", "Return")
        program.wait_gone("Password")
    with sc.step("the expiry box: question icon"):
        program.key(LOGIN, "shift+Tab", "ctrl+a")
        program.type(LOGIN, "oldie")
        program.key(LOGIN, "Tab")
        program.type(LOGIN, "oldpass1")
        program.key(LOGIN, "Return")
        program.message_box("Expired User")
        shoot(program, "Expired User", out, "box-question-expired")
        program.key("Expired User", "Return")
    with sc.step("the change-password dialog"):
        program.type(CHANGE, "oldpass1")
        program.key(CHANGE, "Tab")
        program.type(CHANGE, "newpass1")
        program.key(CHANGE, "Return")
        wait_label(program, CHANGE, "Verify New password:")
        shoot(program, CHANGE, out, "change-password")
        program.click(CHANGE, "push button", "Cancel")
        program.wait_gone(CHANGE)
    with sc.step("the main window of an administrator"):
        menu(program, "e")
        log_in(program, "admin", "Secret1")
        program.wait_gone(LOGIN)
        shoot(program, MAIN, out, "main-window")
    with sc.step("the new-user dialog"):
        menu(program, "n")
        program.window(NEW_USER)
        shoot(program, NEW_USER, out, "new-user")
        program.click(NEW_USER, "push button", "Cancel")
        program.wait_gone(NEW_USER)
    with sc.step("the user list and a user's details: information icon, OK"):
        menu(program, "l")
        program.window(LIST)
        program.click(LIST, "list item", "BOB, BOB BAKER")
        shoot(program, LIST, out, "list-users")
        program.click(LIST, "push button", "More Info")
        program.message_box("Details")
        shoot(program, "Details", out, "box-information-details")
        program.key("Details", "Return")
        program.click(LIST, "push button", "Cancel")
        program.wait_gone(LIST)
    with sc.step("the delete dialog and its question: critical icon, Yes and No"):
        menu(program, "d")
        program.window(DELETE)
        program.click(DELETE, "list item", "BOB, BOB BAKER")
        shoot(program, DELETE, out, "delete-user")
        program.click(DELETE, "push button", "Delete")
        program.wait_for(lambda: program.count(DELETE) == 2, "the question over the dialog")
        program.message_box(DELETE)
        shoot(program, DELETE, out, "box-yes-no-delete")
        answer_box(program, DELETE, "Do you really wish to delete User BOB, BOB BAKER", ("Yes", "No"), "n")
        program.click(DELETE, "push button", "Cancel")
        program.wait_gone(DELETE)
    program.key(MAIN, "alt+e")
    program.wait_exit()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    out = os.path.abspath(args.out)
    os.makedirs(out, exist_ok=True)
    sc = Scenario("screenshots", os.path.abspath(args.build_dir), tempfile.mkdtemp(prefix="tallowick-shots-"))
    try:
        render(sc, out)
    finally:
        sc.close()


if __name__ == "__main__":
    main()
