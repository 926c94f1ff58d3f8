#!/usr/bin/python3
# The whole program as a user meets it: each scenario starts the built tallowick afresh in a
# folder of its own, types and clicks like a user, reads the screen and then the user file.
import datetime
import os
import re
import stat
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import SCREEN, WAIT, NameChanges, StepFailed, expect, run  # noqa: E402
import userfile  # noqa: E402

LOGIN = "Enter ID & Password"
MAIN = "Tallowick"
MISSING = "Missing or Corrupt Password File"
MISSING_TEXT = "Password file could not be found or is corrupt. Call Technical Support at %s."
CHANGE = "Change Password"
NEW_USER = "New User Setup"
LIST = "List Users"
DELETE = "Delete User"
MENU_ITEMS = ["List Users", "Change PW", "New User", "Delete User", "Enter PW"]
# The program's exit status for each end (tallowick(1)).
EXIT_NORMAL, EXIT_NO_DISPLAY, EXIT_USAGE, EXIT_USERS_UNUSABLE, EXIT_ACCESS_DENIED = 0, 1, 2, 3, 4
LEVEL_REFUSAL = ("Your Access Level is not sufficeint to access this function.", "Insufficeint Access Level")


# --- user files ---

def admin_tool(scenario):
    return os.path.join(scenario.build_dir, "tallowick-admin")


def run_admin(scenario, tool, *args, input_lines=()):
    result = subprocess.run([tool, *args], input="".join(line + "\n" for line in input_lines), text=True,
                            capture_output=True, timeout=WAIT, env=dict(os.environ, LANG="C.UTF-8"))
    if result.returncode != 0:
        raise StepFailed("tallowick-admin %s ended with %d:\n%s%s" % (" ".join(args), result.returncode,
                                                                     result.stdout, result.stderr))
    return result.stdout


def make_user_file(scenario, folder, admin=("Ada Admin", "admin", "Secret1"), others=()):
    """password.mdb in the folder: the first administrator from `tallowick-admin init`, then the
    other users (ID, name, password, level, expiry) as rows inserted with SQLite directly, as the
    sqlite3 shell would."""
    path = os.path.join(folder, "password.mdb")
    name, uid, password = admin
    run_admin(scenario, admin_tool(scenario), "init", "--file", path, input_lines=(name, uid, password, password))
    userfile.insert_users(path, [(o_id, o_name, userfile.password_text(o_password, level, expiry))
                                 for o_id, o_name, o_password, level, expiry in others])
    return path


def in_days(days):
    return userfile.now() + datetime.timedelta(days=days)


def expect_record(record, uid, name, password, level, changed_after=None, what="the record"):
    """A record whose PasswordText was written at or after `changed_after` expires 90 days on."""
    expect(record[0:2], (uid, name), what + ": ID and name")
    fields = userfile.split_password_text(record[2])
    expect(fields[0:2], (password, level), what + ": password and level")
    last_change = userfile.read_date_text(fields[2])
    expires = userfile.read_date_text(fields[3])
    expect((fields[2], fields[3]), (userfile.iso_text(last_change), userfile.iso_text(expires)),
           what + ": the date-time texts in ISO 8601")
    expect(expires, last_change + datetime.timedelta(days=90), what + ": expiry 90 days after the last change")
    if changed_after is not None and not changed_after <= last_change <= userfile.now():
        raise StepFailed("%s: last change %s is not between %s and now" % (what, fields[2], changed_after))


# --- what a user does ---

def log_in(program, uid, password):
    program.window(LOGIN)
    program.type(LOGIN, uid)
    program.key(LOGIN, "Tab")
    program.type(LOGIN, password)
    program.key(LOGIN, "Return")


def answer_box(program, title, text, buttons=("OK",), key="Return"):
    actual_text, actual_buttons = program.message_box(title)
    expect(actual_text, text, "the text of the box %r" % title)
    expect(sorted(actual_buttons), sorted(buttons), "the buttons of the box %r" % title)
    shown = program.count(title)
    program.key(title, key)
    program.wait_gone(title, leaving=shown - 1)


def add_user(program, name, uid, password, again):
    """Name, ID, the level left at "2 - Staff", the password twice, in the open new-user dialog."""
    program.type(NEW_USER, name)
    program.key(NEW_USER, "Tab")
    program.type(NEW_USER, uid)
    program.key(NEW_USER, "Tab", "Tab")
    program.type(NEW_USER, password)
    program.key(NEW_USER, "Return")
    wait_label(program, NEW_USER, "Verify New password:")
    program.type(NEW_USER, again)
    program.key(NEW_USER, "Return")
    answer_box(program, "Update OK", "Updates were successfull.")
    program.wait_gone(NEW_USER)


def menu(program, *keys):
    program.key(MAIN, "alt+p", *keys)


def expect_windows(program, titles, what):
    program.expect_soon(program.titles, sorted(titles), what)


def wait_label(program, title, label):
    """Until the label shows, then it and the others must be readable whole."""
    program.wait_for(lambda: label in program.labels(title), "the label %r in %r" % (label, title))
    program.labels_clear(title)


def change_in_dialog(program, old, new, again):
    """The old password, the new one and again in the open change-password dialog: stored."""
    program.type(CHANGE, old)
    program.key(CHANGE, "Tab")
    program.type(CHANGE, new)
    program.key(CHANGE, "Return")
    wait_label(program, CHANGE, "Verify New password:")
    program.type(CHANGE, again)
    program.key(CHANGE, "Return")
    answer_box(program, "Update OK", "Updates were successfull.")
    program.wait_gone(CHANGE)


def logged_in_main(scenario, others=(), admin=("Ada Admin", "admin", "Secret1"), user=None):
    folder = scenario.program_folder()
    path = make_user_file(scenario, folder, admin, others)
    program = scenario.start(folder)
    uid, password = user or (admin[1], admin[2])
    log_in(program, uid, password)
    program.wait_gone(LOGIN)
    return program, path


# --- the scenarios ---

def first_login(sc):
    with sc.step("make the user file with a first administrator"):
        folder = sc.program_folder()
        path = make_user_file(sc, folder)
        before = userfile.read_user_file(path)
        expect(len(before), 1, "records after init")
        expect_record(before[0], "ADMIN", "ADA ADMIN", "SECRET1", "5", what="the administrator made by init")
    with sc.step("start: the main window with the login dialog over it"):
        program = sc.start(folder)
        program.window(LOGIN)
        program.window(MAIN)
        expect_windows(program, [LOGIN, MAIN], "the windows at the start")
        program.expect_soon(lambda: sorted(program.labels(LOGIN)),
                            ["Enter your User ID:", "Enter your password:"], "the login labels")
        expect(sorted(n for _, r, n, _ in program.texts(LOGIN) if r == "push button"), ["Cancel", "OK"],
               "the login buttons")
    with sc.step("Escape does not press Cancel; then a login with ID and password typed in lower case"):
        # Had Escape ended the program, the login below would find no window.
        program.key(LOGIN, "Escape")
        log_in(program, "admin", "secret1")
        program.wait_gone(LOGIN)
        expect_windows(program, [MAIN], "the windows after the login")
    with sc.step("the main window's icon: 32 by 32 in at most 16 colours"):
        width, height, picture = sc.desktop.window_icon(program.window(MAIN))
        expect((width, height), (32, 32), "the icon's size")
        if len(set(picture)) > 16:
            raise StepFailed("the icon has %d colours" % len(set(picture)))
    with sc.step("the menu bar: Exit and Password"):
        items = [(d, n) for d, r, n, _ in program.texts(MAIN) if r == "menu item"]
        expect([n for d, n in items if d == 2], ["Exit", "Password"], "the menu bar")
        expect([n for d, n in items if d == 4], MENU_ITEMS, "the items under Password")
    with sc.step("alt+p opens the Password menu, Escape closes it"):
        menu(program)
        program.wait_for(lambda: len(program.windows()) == 2, "the Password menu to open")
        program.key(MAIN, "Escape")
        program.wait_for(lambda: len(program.windows()) == 1, "the Password menu to close")
    with sc.step("the login wrote nothing"):
        expect(userfile.read_user_file(path), before, "the user file after the login")
    with sc.step("Exit ends the program"):
        program.key(MAIN, "alt+e")
        expect(program.wait_exit(), 0, "the exit code")


def three_wrong_passwords(sc):
    with sc.step("start"):
        folder = sc.program_folder()
        path = make_user_file(sc, folder)
        before = userfile.read_user_file(path)
        program = sc.start(folder)
    with sc.step("first attempt: a wrong password"):
        log_in(program, "admin", "wrong1")
        answer_box(program, "Password", "Invalid password - please try again")
        program.expect_soon(lambda: program.fields(LOGIN), ["admin"], "the ID box keeps its text")
    with sc.step("Enter in the ID box presses OK: the empty password is refused and not counted"):
        program.key(LOGIN, "shift+Tab", "ctrl+a")
        program.type(LOGIN, "nobody")
        program.key(LOGIN, "Return")
        wait_label(program, LOGIN, "User Password is required.")
        expect_windows(program, [LOGIN, MAIN], "the windows after the refusal")
    with sc.step("second attempt: an ID that no record has, with the administrator's password"):
        program.type(LOGIN, "Secret1")
        program.key(LOGIN, "Return")
        answer_box(program, "Password", "Invalid password - please try again")
    with sc.step("third attempt: ACCESS DENIED, then the end"):
        program.type(LOGIN, "wrong3")
        program.key(LOGIN, "Return")
        text, buttons = program.message_box("Password")
        expect((text, buttons), ("ACCESS DENIED", ["OK"]), "the third failure's box")
        expect_windows(program, ["Password", LOGIN, MAIN], "the windows under the box")
        program.key("Password", "Return")
        expect(program.wait_exit(), EXIT_ACCESS_DENIED, "the exit code after ACCESS DENIED")
    with sc.step("nothing was written"):
        expect(userfile.read_user_file(path), before, "the user file")


def expired_password(sc):
    with sc.step("start with a user whose password expired yesterday"):
        folder = sc.program_folder()
        path = make_user_file(sc, folder, others=[("OLDIE", "OLGA OLDIE", "OLDPASS1", "3", in_days(-1))])
        program = sc.start(folder)
        before = userfile.read_user_file(path)
    with sc.step("the login leads into the expiry box and the change; Cancel leaves the user logged in"):
        log_in(program, "oldie", "oldpass1")
        answer_box(program, "Expired User", "Your password has expired. You will have to change it.")
        program.click(CHANGE, "push button", "Cancel")
        program.wait_gone(CHANGE)
        expect_windows(program, [MAIN], "the windows after the Cancel")
        expect(userfile.read_user_file(path), before, "the user file after the Cancel")
    with sc.step("logged in anew through Enter PW: the expiry box again"):
        menu(program, "e")
        log_in(program, "oldie", "oldpass1")
        answer_box(program, "Expired User", "Your password has expired. You will have to change it.")
    with sc.step("the change-password dialog"):
        program.window(CHANGE)
        expect_windows(program, [CHANGE, MAIN], "the windows after the expiry box")
        program.expect_soon(lambda: sorted(program.labels(CHANGE)),
                            ["New Password: ", "Old Password:"], "the change-password labels")
    with sc.step("old password, then the new one"):
        started = userfile.now()
        program.type(CHANGE, "oldpass1")
        program.key(CHANGE, "Tab")
        program.type(CHANGE, "Fresh123")
        program.key(CHANGE, "Return")
        wait_label(program, CHANGE, "Verify New password:")
    with sc.step("the new password again: stored"):
        program.type(CHANGE, "fresh123")
        program.key(CHANGE, "Return")
        answer_box(program, "Update OK", "Updates were successfull.")
        program.wait_gone(CHANGE)
        records = userfile.read_user_file(path)
        expect(len(records), 2, "records after the change")
        expect_record(records[1], "OLDIE", "OLGA OLDIE", "FRESH123", "3", started, "the changed record")
        expect(records[0][0], "ADMIN", "the other record's ID")
    with sc.step("a new login through Enter PW with the new password"):
        menu(program, "e")
        log_in(program, "OLDIE", "Fresh123")
        program.wait_gone(LOGIN)
        expect_windows(program, [MAIN], "the windows after the new login: no expiry box")
    with sc.step("the old password no longer passes"):
        menu(program, "e")
        log_in(program, "oldie", "oldpass1")
        answer_box(program, "Password", "Invalid password - please try again")
    with sc.step("Cancel of the login dialog ends the program"):
        program.click(LOGIN, "push button", "Cancel")
        expect(program.wait_exit(), 0, "the exit code")


def other_conventions(sc):
    """A password changed on a German workstation, then the login on a US and a British one."""
    with sc.step("locales for three workstations, generated for the test"):
        locales = os.path.join(sc.workdir, "locales")
        os.makedirs(locales)
        runs = [subprocess.Popen(["localedef", "-i", name, "-f", "UTF-8", os.path.join(locales, name + ".UTF-8")],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                for name in ("de_DE", "en_US", "en_GB")]
        for run_ in runs:
            run_.wait(timeout=WAIT)
        expect(sorted(os.listdir(locales)), ["de_DE.UTF-8", "en_GB.UTF-8", "en_US.UTF-8"], "the generated locales")

        def under(name):
            return {"LANG": name + ".UTF-8", "LC_ALL": name + ".UTF-8", "LOCPATH": locales}
    with sc.step("on the German workstation: the expired password changed"):
        folder = sc.program_folder()
        path = make_user_file(sc, folder, others=[("ROUND", "RUTH ROUND", "OLDPASS1", "2", in_days(-1))])
        program = sc.start(folder, env=under("de_DE"))
        log_in(program, "round", "oldpass1")
        answer_box(program, "Expired User", "Your password has expired. You will have to change it.")
        program.window(CHANGE)
        started = userfile.now()
        change_in_dialog(program, "oldpass1", "Runde123", "runde123")
        expect_record(userfile.read_user_file(path)[1], "ROUND", "RUTH ROUND", "RUNDE123", "2", started,
                      "the record changed under de_DE")
        program.key(MAIN, "alt+e")
        expect(program.wait_exit(), 0, "the exit code")
    for name in ("en_US", "en_GB"):
        with sc.step("on a %s workstation: the new password logs in without the expiry box" % name):
            program = sc.start(folder, env=under(name))
            log_in(program, "ROUND", "runde123")
            program.wait_gone(LOGIN)
            expect_windows(program, [MAIN], "the windows after the login under " + name)
            program.key(MAIN, "alt+e")
            expect(program.wait_exit(), 0, "the exit code")


def details_text(line, record):
    fields = userfile.split_password_text(record[2])
    return "ID & Name: %s\nTask Level is %s\nLast Change was %s\nExpires on %s" % (line, fields[1], fields[2],
                                                                                 fields[3])


def administrator_manages_a_user(sc):
    with sc.step("log in as the administrator"):
        program, path = logged_in_main(sc)
        admin_record = userfile.read_user_file(path)[0]
    with sc.step("New User opens the new-user dialog"):
        menu(program, "n")
        program.window(NEW_USER)
        program.expect_soon(lambda: sorted(program.labels(NEW_USER)),
                            ["ID:", "Level:", "Mssgs", "Name:", "Password:"], "the new-user labels")
    with sc.step("the main window's menu takes no input while the dialog is open"):
        # Were Exit taken, the program would be gone at the next step.
        program.key(MAIN, "alt+e")
    with sc.step("add Bob: name, ID, the level left at 2 - Staff, the password twice"):
        started = userfile.now()
        add_user(program, "Bob Baker", "bob", "Bobpass1", "bobpass1")
        records = userfile.read_user_file(path)
        expect(len(records), 2, "records after the add")
        expect(records[0], admin_record, "the administrator's record")
        expect_record(records[1], "BOB", "BOB BAKER", "BOBPASS1", "2", started, "Bob's new record")
    with sc.step("the same ID again: the edit question, Yes"):
        started = userfile.now()
        menu(program, "n")
        program.type(NEW_USER, "Robert Baker")
        program.key(NEW_USER, "Tab")
        program.type(NEW_USER, "Bob")
        program.key(NEW_USER, "Tab", "ctrl+a")
        program.type(NEW_USER, "4 - Management")
        program.key(NEW_USER, "Tab")
        program.type(NEW_USER, "Robpass2")
        program.key(NEW_USER, "Return")
        wait_label(program, NEW_USER, "Verify New password:")
        program.type(NEW_USER, "Robpass2")
        program.key(NEW_USER, "Return")
        answer_box(program, "Edit of Existing User", "User Exist! Is this an Edit?", ("Yes", "No"), "y")
        answer_box(program, "Update OK", "Updates were successfull.")
        program.wait_gone(NEW_USER)
        records = userfile.read_user_file(path)
        expect(len(records), 2, "records after the edit")
        expect(records[0], admin_record, "the administrator's record")
        expect_record(records[1], "BOB", "ROBERT BAKER", "ROBPASS2", "4", started, "Bob's edited record")
        bob = records[1]
    with sc.step("List Users: both lines, sorted"):
        menu(program, "l")
        program.window(LIST)
        program.expect_soon(lambda: program.list_items(LIST),
                            ["ADMIN, ADA ADMIN", "BOB, ROBERT BAKER"], "the user list")
    with sc.step("a click on Bob's line and More Info: his details"):
        program.click(LIST, "list item", "BOB, ROBERT BAKER")
        program.click(LIST, "push button", "More Info")
        answer_box(program, "Details", details_text("BOB, ROBERT BAKER", bob))
    with sc.step("a double-click on the administrator's line: the same box for her"):
        program.click(LIST, "list item", "ADMIN, ADA ADMIN", double=True)
        answer_box(program, "Details", details_text("ADMIN, ADA ADMIN", admin_record))
    with sc.step("Cancel closes the list"):
        program.click(LIST, "push button", "Cancel")
        program.wait_gone(LIST)
        expect(userfile.read_user_file(path), [admin_record, bob], "the user file after the list")
    with sc.step("Delete User: No keeps Bob"):
        menu(program, "d")
        program.window(DELETE)
        program.expect_soon(lambda: program.list_items(DELETE),
                            ["ADMIN, ADA ADMIN", "BOB, ROBERT BAKER"], "the delete list")
        program.click(DELETE, "list item", "BOB, ROBERT BAKER")
        program.click(DELETE, "push button", "Delete")
        answer_box(program, "Delete User", "Do you really wish to delete User BOB, ROBERT BAKER", ("Yes", "No"), "n")
        program.expect_soon(lambda: program.list_items(DELETE),
                            ["ADMIN, ADA ADMIN", "BOB, ROBERT BAKER"], "the delete list after No")
        expect(userfile.read_user_file(path), [admin_record, bob], "the user file after No")
    with sc.step("Delete User: the question closed by its close button counts as No"):
        program.click(DELETE, "list item", "BOB, ROBERT BAKER")
        program.click(DELETE, "push button", "Delete")
        program.message_box(DELETE)
        sc.desktop.close_window(program.window(DELETE))
        program.wait_gone(DELETE, leaving=1)
        program.expect_soon(lambda: program.list_items(DELETE),
                            ["ADMIN, ADA ADMIN", "BOB, ROBERT BAKER"], "the delete list after the close")
        expect(userfile.read_user_file(path), [admin_record, bob], "the user file after the close")
    with sc.step("Delete User: Yes deletes Bob"):
        program.click(DELETE, "list item", "BOB, ROBERT BAKER")
        program.click(DELETE, "push button", "Delete")
        answer_box(program, "Delete User", "Do you really wish to delete User BOB, ROBERT BAKER", ("Yes", "No"), "y")
        answer_box(program, "Delete OK", "Delete was successfull.")
        program.wait_for(lambda: program.list_items(DELETE) == ["ADMIN, ADA ADMIN"], "Bob's line to go")
        expect(userfile.read_user_file(path), [admin_record], "the user file after the delete")
        program.click(DELETE, "push button", "Cancel")
        program.wait_gone(DELETE)
    with sc.step("Exit"):
        program.key(MAIN, "alt+e")
        expect(program.wait_exit(), 0, "the exit code")
        expect(userfile.read_user_file(path), [admin_record], "the user file at the end")


def fill_new_user(program, name, uid, password):
    program.type(NEW_USER, name)
    program.key(NEW_USER, "Tab")
    program.type(NEW_USER, uid)
    program.key(NEW_USER, "Tab", "Tab")
    program.type(NEW_USER, password)
    program.key(NEW_USER, "Return")


def new_user_refusals(sc):
    with sc.step("log in as the administrator"):
        program, path = logged_in_main(sc)
        before = userfile.read_user_file(path)
    # (name, ID, password, the box's text and title, the boxes' texts afterwards: name, ID, level)
    limits = [
        ("N" * 51, "carl", "Carlpass1", "User Name too long - maximum is  50 characters.", "User Name",
         ["", "carl", "2 - Staff"]),
        ("Carl", "ab", "Carlpass1", "User ID too short - minimum is  3 characters.", "User ID",
         ["Carl", "", "2 - Staff"]),
        ("Carl", "c" * 26, "Carlpass1", "User ID too long - maximum is  25 characters.", "User ID",
         ["Carl", "", "2 - Staff"]),
        ("Carl", "carl", "abcde", "Password too short - minimum is  6 characters.", "Password",
         ["Carl", "carl", "2 - Staff"]),
        ("Carl", "carl", "p" * 16, "Password too long - maximum is  15 characters.", "Password",
         ["Carl", "carl", "2 - Staff"]),
    ]
    for name, uid, password, text, title, left in limits:
        with sc.step("refused: %s" % text):
            menu(program, "n")
            fill_new_user(program, name, uid, password)
            answer_box(program, title, text)
            program.expect_soon(lambda: program.fields(NEW_USER), left, "the boxes after the refusal")
            program.click(NEW_USER, "push button", "Cancel")
            program.wait_gone(NEW_USER)
    with sc.step('a "|" in the password: refused in the message line, readable whole'):
        menu(program, "n")
        fill_new_user(program, "Carl", "carl", "Carl|pass")
        wait_label(program, NEW_USER, 'No "|" in a password.')
        program.click(NEW_USER, "push button", "Cancel")
        program.wait_gone(NEW_USER)
    with sc.step("two entries that differ: the mismatch box, then a new first entry is asked"):
        menu(program, "n")
        fill_new_user(program, "Carl", "carl", "Carlpass1")
        wait_label(program, NEW_USER, "Verify New password:")
        program.type(NEW_USER, "Carlpass2")
        program.key(NEW_USER, "Return")
        answer_box(program, "Password", "Sorry - entries do not match")
        wait_label(program, NEW_USER, "Re-enter New password:")
    with sc.step("an existing ID typed in small letters: the edit question; No empties the boxes"):
        program.key(NEW_USER, "shift+Tab", "shift+Tab", "ctrl+a")
        program.type(NEW_USER, "admin")
        program.key(NEW_USER, "Tab", "Tab", "ctrl+a")
        program.type(NEW_USER, "Carlpass3")
        program.key(NEW_USER, "Return")
        wait_label(program, NEW_USER, "Verify New password:")
        program.type(NEW_USER, "Carlpass3")
        program.key(NEW_USER, "Return")
        answer_box(program, "Edit of Existing User", "User Exist! Is this an Edit?", ("Yes", "No"), "n")
        program.expect_soon(lambda: program.fields(NEW_USER), ["", "", "2 - Staff"], "the boxes after No")
        expect("Verify New password:" in program.labels(NEW_USER), True, "the verification state kept after No")
        program.click(NEW_USER, "push button", "Cancel")
        program.wait_gone(NEW_USER)
    with sc.step("nothing was written"):
        expect(userfile.read_user_file(path), before, "the user file")
        program.key(MAIN, "alt+e")
        expect(program.wait_exit(), 0, "the exit code")


def staff_user(sc):
    with sc.step("log in as a level 2 user"):
        program, path = logged_in_main(sc, others=[("SAM", "SAM STAFF", "SAMPASS1", "2", in_days(30)),
                                                   ("ZOE", "ZOE ZED", "ZOEPASS1", "4", in_days(30))],
                                       user=("sam", "sampass1"))
        before = userfile.read_user_file(path)
    for key, item in (("n", "New User"), ("d", "Delete User")):
        with sc.step("%s is refused with the level message" % item):
            menu(program, key)
            answer_box(program, LEVEL_REFUSAL[1], LEVEL_REFUSAL[0])
            expect_windows(program, [MAIN], "the windows after the refusal of %s" % item)
    with sc.step("List Users shows only the own line"):
        menu(program, "l")
        program.window(LIST)
        program.expect_soon(lambda: program.list_items(LIST), ["SAM, SAM STAFF"], "the user list of a level 2 user")
    with sc.step("the own details"):
        program.click(LIST, "list item", "SAM, SAM STAFF", double=True)
        answer_box(program, "Details", details_text("SAM, SAM STAFF", before[1]))
        program.click(LIST, "push button", "Cancel")
        program.wait_gone(LIST)
    with sc.step("Change PW closed by its close button after the first entry writes nothing"):
        menu(program, "c")
        program.type(CHANGE, "sampass1")
        program.key(CHANGE, "Tab")
        program.type(CHANGE, "Other123")
        program.key(CHANGE, "Return")
        wait_label(program, CHANGE, "Verify New password:")
        sc.desktop.close_window(program.window(CHANGE))
        program.wait_gone(CHANGE)
        expect(userfile.read_user_file(path), before, "the user file after the close")
    with sc.step("after a new login as the level 4 user the check follows her, and she lists everyone"):
        menu(program, "e")
        log_in(program, "zoe", "zoepass1")
        program.wait_gone(LOGIN)
        menu(program, "n")
        answer_box(program, LEVEL_REFUSAL[1], LEVEL_REFUSAL[0])
        menu(program, "l")
        program.window(LIST)
        program.expect_soon(lambda: program.list_items(LIST),
                            ["ADMIN, ADA ADMIN", "SAM, SAM STAFF", "ZOE, ZOE ZED"], "the level 4 list")
        program.click(LIST, "push button", "Cancel")
        program.wait_gone(LIST)
    with sc.step("nothing was written; Exit"):
        expect(userfile.read_user_file(path), before, "the user file")
        program.key(MAIN, "alt+e")
        expect(program.wait_exit(), 0, "the exit code")


def accented_user(sc):
    with sc.step("the administrator adds a user with letters beyond ASCII, in mixed case"):
        sc.desktop.map_letters("éëñúäö")
        program, path = logged_in_main(sc)
        started = userfile.now()
        menu(program, "n")
        add_user(program, "Zoë Ñandú", "Élan", "Pässwörd1", "pÄsswÖrd1")
        records = userfile.read_user_file(path)
        expect(len(records), 2, "records after the add")
        expect_record(records[1], "ÉLAN", "ZOË ÑANDÚ", "PÄSSWÖRD1", "2", started, "the new record, upper-cased")
    with sc.step("she logs in through Enter PW with ID and password in small letters"):
        menu(program, "e")
        log_in(program, "élan", "pässwörd1")
        program.wait_gone(LOGIN)
        expect_windows(program, [MAIN], "the windows after her login")
    with sc.step("her own line and details"):
        menu(program, "l")
        program.expect_soon(lambda: program.list_items(LIST), ["ÉLAN, ZOË ÑANDÚ"], "her user list")
        program.click(LIST, "list item", "ÉLAN, ZOË ÑANDÚ", double=True)
        answer_box(program, "Details", details_text("ÉLAN, ZOË ÑANDÚ", records[1]))
        program.click(LIST, "push button", "Cancel")
        program.wait_gone(LIST)
        program.key(MAIN, "alt+e")
        expect(program.wait_exit(), 0, "the exit code")


# The users of tests/data/password-jet4.mdb as its notes list them: ID, name, PasswordText and the
# start value of its cipher, so that the stored cipher text itself is known.
LEGACY_USERS = [
    ("ADMIN", "SYSTEM ADMINISTRATOR", "LANTERN9|5|11/2/2026 2:05:09 PM|1/31/2027 2:05:09 PM", 200),
    ("JSMITH", "JOHN SMITH", "HARBOUR1|2|10/3/2026 2:05:09 PM|1/1/2027 2:05:09 PM", 5),
    ("MGR01", "MARIA GONZÁLEZ", "ÄPFEL77|4|7/25/2026 2:05:09 PM|10/23/2026 2:05:09 PM", 16),
    ("GUEST", "", "WELCOME1|1|12/1/2026|3/1/2027", 255),
    ("O'NEIL", "PAT O'NEIL", "QUOTE99|3|11/2/2026 2:05:09 PM|1/31/2027 2:05:09 PM", 1),
    ("SUP,ERV", "COMMA IN ID", "COMMA123|3|11/2/2026 2:05:09 PM|1/31/2027 2:05:09 PM", 77),
]
LEGACY_LINES = ["ADMIN, SYSTEM ADMINISTRATOR", "GUEST, ", "JSMITH, JOHN SMITH", "MGR01, MARIA GONZÁLEZ",
                "O'NEIL, PAT O'NEIL", "SUP,ERV, COMMA IN ID"]


def stored_rows(path):
    """Every row in rowid order as stored: (UserID, UserName, cipher text)."""
    import sqlite3
    connection = sqlite3.connect("file:%s?mode=ro" % path, uri=True)
    try:
        return connection.execute("SELECT UserID, UserName, Password FROM Passwords ORDER BY rowid").fetchall()
    finally:
        connection.close()


# GUEST's legacy expiry is a US date alone, which day-first conventions also write, for another day.
GUEST_NOTE = 'record 4 (GUEST): the expiry "3/1/2027" can mean 2027-01-03 or 2027-03-01; the earliest counts\n'


def imported_users(sc):
    legacy = os.path.join(source_dir(sc), "tests", "data", "password-jet4.mdb")
    with sc.step("import the legacy Jet file into a new user file; check passes"):
        sc.desktop.map_letters("äö")
        folder = sc.program_folder()
        path = os.path.join(folder, "password.mdb")
        tool = admin_tool(sc)
        report = run_admin(sc, tool, "import", legacy, "--file", path)
        expect(report, "".join("imported %s\n" % user[0] for user in LEGACY_USERS)
               + "6 imported, 0 replaced, 0 skipped\n", "the import's report")
        expect(run_admin(sc, tool, "check", "--file", path), GUEST_NOTE + "6 records, no problems\n",
               "the check's report")
    with sc.step("each cipher text copied unchanged, the NULL name stored as the empty text"):
        expect(stored_rows(path), [(uid, name, userfile.encipher(userfile.DEFAULT_KEY, text, start))
                                   for uid, name, text, start in LEGACY_USERS], "the stored rows")
        expect(userfile.read_user_file(path), [user[0:3] for user in LEGACY_USERS], "the deciphered records")
    with sc.step("log in as ADMIN with the old password"):
        program = sc.start(folder)
        log_in(program, "admin", "lantern9")
        program.wait_gone(LOGIN)
        expect_windows(program, [MAIN], "the windows after ADMIN's login")
    with sc.step("log in as JSMITH through Enter PW: level 2 lists only his own line"):
        menu(program, "e")
        log_in(program, "JSMITH", "HARBOUR1")
        program.wait_gone(LOGIN)
        expect_windows(program, [MAIN], "the windows after JSMITH's login")
        menu(program, "l")
        program.expect_soon(lambda: program.list_items(LIST), ["JSMITH, JOHN SMITH"], "JSMITH's user list")
        program.click(LIST, "push button", "Cancel")
        program.wait_gone(LIST)
    with sc.step("log in as MGR01, whose password expired: the expiry box, then the change"):
        menu(program, "e")
        log_in(program, "MGR01", "ÄPFEL77")
        answer_box(program, "Expired User", "Your password has expired. You will have to change it.")
        program.window(CHANGE)
        expect_windows(program, [CHANGE, MAIN], "the windows after the expiry box")
    with sc.step("the old password in small letters, the new one twice: stored with level 4"):
        started = userfile.now()
        change_in_dialog(program, "äpfel77", "Ölbirne8", "ölbirne8")
        records = userfile.read_user_file(path)
        expect(len(records), 6, "records after the change")
        expect_record(records[2], "MGR01", "MARIA GONZÁLEZ", "ÖLBIRNE8", "4", started, "MGR01's changed record")
        expect([r for n, r in enumerate(records) if n != 2], [u[0:3] for n, u in enumerate(LEGACY_USERS) if n != 2],
               "the other records after the change")
    with sc.step("MGR01 logs in with the new password: no expiry box; level 4 may not add users"):
        menu(program, "e")
        log_in(program, "mgr01", "Ölbirne8")
        program.wait_gone(LOGIN)
        expect_windows(program, [MAIN], "the windows after MGR01's new login")
        menu(program, "n")
        answer_box(program, LEVEL_REFUSAL[1], LEVEL_REFUSAL[0])
        expect_windows(program, [MAIN], "the windows after the refusal")
    with sc.step("as ADMIN again, List Users: all six lines, sorted"):
        menu(program, "e")
        log_in(program, "ADMIN", "LANTERN9")
        program.wait_gone(LOGIN)
        menu(program, "l")
        program.expect_soon(lambda: program.list_items(LIST), LEGACY_LINES, "the user list")
    with sc.step("More Info on the line of the ID with a comma: that user's details"):
        program.click(LIST, "list item", "SUP,ERV, COMMA IN ID")
        program.click(LIST, "push button", "More Info")
        answer_box(program, "Details", "ID & Name: SUP,ERV, COMMA IN ID\nTask Level is 3\n"
                   "Last Change was 11/2/2026 2:05:09 PM\nExpires on 1/31/2027 2:05:09 PM")
    with sc.step("a double-click on GUEST's line: dates at midnight shown without a time"):
        program.click(LIST, "list item", "GUEST, ", double=True)
        answer_box(program, "Details", "ID & Name: GUEST, \nTask Level is 1\nLast Change was 12/1/2026\n"
                   "Expires on 3/1/2027")
        program.click(LIST, "push button", "Cancel")
        program.wait_gone(LIST)
    with sc.step("Delete User deletes exactly the record of the ID with a comma"):
        before = stored_rows(path)
        menu(program, "d")
        program.expect_soon(lambda: program.list_items(DELETE), LEGACY_LINES, "the delete list")
        program.click(DELETE, "list item", "SUP,ERV, COMMA IN ID")
        program.click(DELETE, "push button", "Delete")
        answer_box(program, "Delete User", "Do you really wish to delete User SUP,ERV, COMMA IN ID", ("Yes", "No"),
                   "y")
        answer_box(program, "Delete OK", "Delete was successfull.")
        program.expect_soon(lambda: program.list_items(DELETE), LEGACY_LINES[:5], "the delete list after the delete")
        expect(stored_rows(path), before[:5], "the stored rows after the delete")
        program.click(DELETE, "push button", "Cancel")
        program.wait_gone(DELETE)
    with sc.step("Exit; check still passes"):
        program.key(MAIN, "alt+e")
        expect(program.wait_exit(), 0, "the exit code")
        expect(stored_rows(path), before[:5], "the stored rows at the end")
        expect(run_admin(sc, tool, "check", "--file", path), GUEST_NOTE + "5 records, no problems\n",
               "the check's report")


def _corrupt(path):
    with open(path, "wb") as out:
        out.write(b"Standard Jet DB\0" + bytes(range(256)) * 8)


def _empty(path):
    open(path, "wb").close()


def _without_table(path):
    import sqlite3
    connection = sqlite3.connect(path)
    with connection:
        connection.execute("CREATE TABLE Users(UserID TEXT, UserName TEXT, Password TEXT)")
    connection.close()


def _folder(path):
    os.mkdir(path)


def unusable_user_files(sc):
    # (case, how the file is made, tallowick.ini, the phone number shown, how the box is closed)
    cases = [
        ("no user file", None, None, "555-0100", "OK"),
        ("no user file, the box closed by its close button", None, None, "555-0100", "close"),
        ("a file that is no database", _corrupt, None, "555-0100", "OK"),
        ("a zero-byte file", _empty, None, "555-0100", "OK"),
        ("a database without table Passwords", _without_table, None, "555-0100", "OK"),
        ("a folder named password.mdb", _folder, None, "555-0100", "OK"),
        ("no user file, the phone number from tallowick.ini", None,
         "[Tallowick]\nSupportPhone=+1 (206) 555-0142\n", "+1 (206) 555-0142", "OK"),
    ]
    for number, (case, make, settings, phone, closed_by) in enumerate(cases):
        with sc.step(case + ": the one box"):
            folder = sc.program_folder("program-%d" % number, settings=settings)
            path = os.path.join(folder, "password.mdb")
            if make:
                make(path)
            listing = sorted(os.listdir(folder))
            content = open(path, "rb").read() if os.path.isfile(path) else None
            program = sc.start(folder)
            text, buttons = program.message_box(MISSING)
            expect((text, buttons), (MISSING_TEXT % phone, ["OK"]), "the box")
            expect_windows(program, [MISSING], "the windows")
        with sc.step(case + ": closing the box ends the program, no file made or changed"):
            if closed_by == "OK":
                program.key(MISSING, "Return")
            else:
                sc.desktop.close_window(program.window(MISSING))
            expect(program.wait_exit(), EXIT_USERS_UNUSABLE, "the exit code")
            expect(sorted(os.listdir(folder)), listing, "the program folder")
            if content is not None:
                expect(open(path, "rb").read(), content, "the file's bytes")


    with sc.step("settings that cannot be used: their own box, then the end"):
        # No user file either: the settings are read first, and their box is the one shown.
        folder = sc.program_folder("program-settings", settings="[Tallowick]\nSupportPhon=555-0142\n")
        program = sc.start(folder)
        text, buttons = program.message_box("Tallowick Settings")
        if "SupportPhon" not in text or buttons != ["OK"]:
            raise StepFailed("the settings box reads %r with %r" % (text, buttons))
        program.key("Tallowick Settings", "Return")
        expect(program.wait_exit(), EXIT_USERS_UNUSABLE, "the exit code after the settings box")


def command_line(sc):
    """The answers before any window, from the real binary in an environment without a display."""
    folder = sc.program_folder()
    binary = os.path.join(folder, "tallowick")
    bare = {name: value for name, value in os.environ.items()
            if name not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
    # (what, arguments, environment, exit status, standard output, standard error: a pattern each)
    cases = [
        ("--version", ["--version"], bare, EXIT_NORMAL, r"tallowick \d+\.\d+\n", r""),
        ("--help", ["--help"], bare, EXIT_NORMAL, r"Usage: tallowick \[--help \| --version\]\n(.+\n)+", r""),
        ("-h", ["-h"], bare, EXIT_NORMAL, r"Usage: tallowick .*\n(.+\n)+", r""),
        ("an unknown option", ["--bogus"], bare, EXIT_USAGE, r"", r"tallowick: unknown argument \"--bogus\"[^\n]*\n"),
        ("an option of Qt's", ["-platform", "offscreen"], bare, EXIT_USAGE, r"", r"tallowick: [^\n]*\"-platform\"[^\n]*\n"),
        ("--help with more", ["--help", "x"], bare, EXIT_USAGE, r"", r"tallowick: --help takes no further argument \(\"x\"\)\n"),
        ("an argument holding ESC", ["\x1b[2J"], bare, EXIT_USAGE, r"",
         r"tallowick: unknown argument \"\\x1B\[2J\"[^\n\x1b]*\n"),
        ("no display", [], bare, EXIT_NO_DISPLAY, r"", r"tallowick: no display[^\n]*\n"),
        ("an empty DISPLAY", [], dict(bare, DISPLAY="", WAYLAND_DISPLAY=""), EXIT_NO_DISPLAY, r"",
         r"tallowick: no display[^\n]*\n"),
    ]
    for what, arguments, env, status, out, err in cases:
        with sc.step(what + ": exit %d, one answer, no window" % status):
            result = subprocess.run([binary, *arguments], env=env, cwd="/", capture_output=True, text=True,
                                    timeout=WAIT)
            expect(result.returncode, status, "the exit status")
            if not re.fullmatch(out, result.stdout):
                raise StepFailed("standard output %r does not match %r" % (result.stdout, out))
            if not re.fullmatch(err, result.stderr):
                raise StepFailed("standard error %r does not match %r" % (result.stderr, err))
    with sc.step("nothing was made beside the program"):
        expect(sorted(os.listdir(folder)), ["tallowick"], "the program folder")


def exit_and_close(sc):
    with sc.step("Exit right after a confirmed change: the change is in the file"):
        program, path = logged_in_main(sc)
        started = userfile.now()
        menu(program, "c")
        change_in_dialog(program, "Secret1", "Next4567", "Next4567")
        program.key(MAIN, "alt+e")
        expect(program.wait_exit(), 0, "the exit code after Exit")
        records = userfile.read_user_file(path)
        expect(len(records), 1, "records")
        expect_record(records[0], "ADMIN", "ADA ADMIN", "NEXT4567", "5", started, "the changed record")
    with sc.step("the login dialog closed by a close request ends the program"):
        program = sc.start(os.path.dirname(path))
        sc.desktop.close_window(program.window(LOGIN))
        expect(program.wait_exit(), 0, "the exit code after the close of the login dialog")
    with sc.step("Cancel at the login ends the program normally"):
        program = sc.start(os.path.dirname(path))
        program.click(LOGIN, "push button", "Cancel")
        expect(program.wait_exit(), EXIT_NORMAL, "the exit code after Cancel")
    with sc.step("the close of the main window right after a confirmed new user: the user is in the file"):
        program = sc.start(os.path.dirname(path))
        log_in(program, "admin", "next4567")
        program.wait_gone(LOGIN)
        started = userfile.now()
        menu(program, "n")
        add_user(program, "Carl Close", "carl", "Carlpass1", "Carlpass1")
        sc.desktop.close_window(program.window(MAIN))
        expect(program.wait_exit(), 0, "the exit code after the close")
        after = userfile.read_user_file(path)
        expect(after[0], records[0], "the administrator's record after the close")
        expect(len(after), 2, "records after the close")
        expect_record(after[1], "CARL", "CARL CLOSE", "CARLPASS1", "2", started, "the new record")


# The forms' client sizes and their controls' places and sizes in twips, as designed; labels size
# themselves to their text, so only their place is given. At 96 dpi 15 twips make a pixel.
FORMS = {
    LOGIN: ((4035, 1575), [
        ("text", "Enter your User ID", 360, 240, 1692, 336),
        ("password text", "Enter your password", 360, 840, 1692, 336),
        ("label", "Enter your password:", 360, 600), ("push button", "OK", 2760, 240, 972, 372),
        ("push button", "Cancel", 2760, 840, 972, 372), ("label", "Enter your User ID:", 360, 0),
        ("label", "", 360, 1320)]),
    CHANGE: ((4035, 1575), [
        ("password text", "Old Password", 480, 360, 1550, 300),
        ("password text", "New Password", 480, 960, 1550, 300),
        ("label", "Old Password:", 480, 120), ("label", "New Password: ", 480, 720),
        ("push button", "OK", 2760, 360, 972, 372), ("push button", "Cancel", 2760, 960, 972, 372),
        ("label", "", 480, 1320)]),
    NEW_USER: ((4050, 1695), [
        ("text", "Name", 1080, 36, 2892, 288), ("text", "ID", 1080, 360, 1812, 288),
        ("combo box", "2 - Staff", 1080, 720, 1812, 300), ("password text", "Password", 1080, 1080, 1452, 288),
        ("push button", "OK", 3000, 360, 972, 372), ("push button", "Cancel", 3000, 840, 972, 372),
        ("label", "Mssgs", 120, 1440), ("label", "Password:", 120, 1200), ("label", "Name:", 120, 120),
        ("label", "ID:", 120, 480), ("label", "Level:", 120, 816)]),
    LIST: ((4095, 1680), [
        ("list", "List Users", 120, 120, 2892, 1200), ("push button", "Cancel", 3120, 960, 852, 372),
        ("push button", "More Info", 3120, 240, 852, 372)]),
    DELETE: ((4080, 1680), [
        ("list", "Delete User", 120, 120, 2892, 1200), ("push button", "Delete", 3120, 240, 852, 372),
        ("push button", "Cancel", 3120, 840, 852, 372)]),
}


def open_checked(program, title, key):
    """The dialog opened from the menu, every focusable control named and every label readable."""
    menu(program, key)
    program.window(title)
    program.controls_named(title)
    program.labels_clear(title)


def type_by_names(program, title, fields):
    """Each (role, name, text): a click into the control of that name, then the text typed."""
    for role, name, text in fields:
        program.click_into(title, role, name)
        program.desktop.xdotool("type", "--delay", "15", text)


def screen_reader_user(sc):
    """A login, an add and a delete found by the names a screen reader speaks, never by place or
    tab order; every dialog's focusable controls named; the message line heard when it changes."""
    folder = sc.program_folder()
    path = make_user_file(sc, folder, others=[("BOB", "BOB BAKER", "BOBPASS1", "2", in_days(30))])
    changes = NameChanges()
    program = sc.start(folder)
    with sc.step("the login dialog: every control named; an empty ID is refused aloud"):
        program.window(LOGIN)
        program.controls_named(LOGIN)
        program.click(LOGIN, "push button", "OK")
        changes.wait_for("label", "User ID is required.")
    with sc.step("log in through the fields' names"):
        type_by_names(program, LOGIN, [("text", "Enter your User ID", "admin"),
                                        ("password text", "Enter your password", "Secret1")])
        program.click(LOGIN, "push button", "OK")
        program.wait_gone(LOGIN)
    with sc.step("New User: every control named, the level box by its label"):
        open_checked(program, NEW_USER, "n")
        expect(program.labelled(NEW_USER, "combo box", "Level:").name, "2 - Staff", "the level box's text")
    with sc.step("add Carl through the fields' names; the verification is heard"):
        type_by_names(program, NEW_USER, [("text", "Name", "Carl Clerk"), ("text", "ID", "carl"),
                                           ("password text", "Password", "Carlpass1")])
        program.click(NEW_USER, "push button", "OK")
        changes.wait_for("label", "Verify New password:")
        type_by_names(program, NEW_USER, [("password text", "Password", "Carlpass1")])
        program.click(NEW_USER, "push button", "OK")
        answer_box(program, "Update OK", "Updates were successfull.")
        program.wait_gone(NEW_USER)
        expect([record[0] for record in userfile.read_user_file(path)], ["ADMIN", "BOB", "CARL"], "the IDs stored")
    with sc.step("List Users and Change Password: every control named"):
        for title, key in [(LIST, "l"), (CHANGE, "c")]:
            open_checked(program, title, key)
            program.click(title, "push button", "Cancel")
            program.wait_gone(title)
    with sc.step("delete Bob from the list by his line's name"):
        open_checked(program, DELETE, "d")
        program.click(DELETE, "list item", "BOB, BOB BAKER")
        program.click(DELETE, "push button", "Delete")
        answer_box(program, DELETE, "Do you really wish to delete User BOB, BOB BAKER", ("Yes", "No"), "y")
        answer_box(program, "Delete OK", "Delete was successfull.")
        program.click(DELETE, "push button", "Cancel")
        program.wait_gone(DELETE)
        expect([record[0] for record in userfile.read_user_file(path)], ["ADMIN", "CARL"], "the IDs stored")
        program.key(MAIN, "alt+e")
        expect(program.wait_exit(), 0, "the exit code")


SCREEN_SIZE = tuple(int(n) for n in SCREEN.split("x")[:2])


def pixels(twips):
    return int(twips / 15 + 0.5)


def layout(program, title):
    """(client size, [(role, name, left, top[, width, height])]) in pixels, as the window shows it."""
    window = program.accessible_window(title)
    wx, wy, width, height = program.extents(window)
    controls = []
    for child in window:
        x, y, w, h = program.extents(child)
        control = (child.getRoleName(), child.name or "", x - wx, y - wy)
        controls.append(control if child.getRoleName() == "label" else control + (w, h))
    return (width, height), sorted(controls)


def form_layouts(sc):
    with sc.step("log in as the administrator"):
        program, _ = logged_in_main(sc)
    with sc.step("the main window: its client area below the menu bar, at its designed place"):
        window = program.accessible_window(MAIN)
        x, y, width, height = program.extents(window)
        bar = [child for child in window if child.getRoleName() == "menu bar"][0]
        menu_height = program.extents(bar)[3]
        expect((x, y, width, height - menu_height), (pixels(1095), pixels(1770), pixels(7365), pixels(4020)),
               "the main window's place and client size")
    opened_by = {CHANGE: "c", NEW_USER: "n", LIST: "l", DELETE: "d"}
    for title in [LOGIN, CHANGE, NEW_USER, LIST, DELETE]:
        with sc.step("%r: client size and controls as designed" % title):
            menu(program, opened_by.get(title, "e"))
            program.window(title)
            (width, height), controls = FORMS[title]
            expected = sorted((role, name, pixels(left), pixels(top), *map(pixels, size))
                              for role, name, left, top, *size in controls)
            program.expect_soon(lambda: layout(program, title), ((pixels(width), pixels(height)), expected),
                                "the layout of %r" % title)
            program.controls_named(title)
        with sc.step("%r: centred on the screen" % title):
            x, y, width, height = program.extents(program.accessible_window(title))
            screen = SCREEN_SIZE
            if abs(x - (screen[0] - width) / 2) > 1 or abs(y - (screen[1] - height) / 2) > 1:
                raise StepFailed("%r is at %d,%d, not centred on the %dx%d screen" % (title, x, y, *screen))
            if title == LOGIN:
                log_in(program, "admin", "Secret1")
            else:
                program.click(title, "push button", "Cancel")
            program.wait_gone(title)


def source_dir(scenario):
    """The source tree that the build was configured from."""
    with open(os.path.join(scenario.build_dir, "CMakeCache.txt"), encoding="utf-8") as cache:
        for line in cache:
            if line.startswith("CMAKE_HOME_DIRECTORY:INTERNAL="):
                return line.split("=", 1)[1].strip()
    raise StepFailed("no source folder in the build's CMakeCache.txt")


def read_png(path):
    """(width, height, [ARGB pixels]) of a non-interlaced PNG of 8-bit RGB(A) or paletted pixels."""
    import struct
    import zlib
    with open(path, "rb") as png:
        data = png.read()
    expect(data[:8], b"\x89PNG\r\n\x1a\n", "the PNG signature of " + path)
    chunks, at = {}, 8
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        chunks[kind] = chunks.get(kind, b"") + data[at + 8:at + 8 + length]
        at += 12 + length
    width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", chunks[b"IHDR"])
    channels = {2: 3, 3: 1, 6: 4}[colour]
    if interlace or (colour != 3 and depth != 8):
        raise StepFailed("%s: a PNG kind this reader does not take" % path)
    bits = channels * depth
    stride, step = (width * bits + 7) // 8, max(1, bits // 8)
    raw, rows, previous = zlib.decompress(chunks[b"IDAT"]), [], bytearray(stride)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - step] if i >= step else 0
            up, corner = previous[i], previous[i - step] if i >= step else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                guess = left + up - corner
                nearest = min((abs(guess - left), 0, left), (abs(guess - up), 1, up), (abs(guess - corner), 2, corner))
                line[i] = (line[i] + nearest[2]) & 255
        rows.append(line)
        previous = line
    pixels = []
    palette = chunks.get(b"PLTE", b"")
    for line in rows:
        for x in range(width):
            if colour == 3:
                index = (line[x * depth // 8] >> (8 - depth - (x * depth) % 8)) & ((1 << depth) - 1)
                r, g, b, a = *palette[index * 3:index * 3 + 3], 255
            else:
                r, g, b, a = (*line[x * channels:x * channels + 3], line[x * 4 + 3] if channels == 4 else 255)
            pixels.append(a << 24 | r << 16 | g << 8 | b)
    return width, height, pixels


ICON_SIZES = (16, 32, 48, 64, 128, 256)


def exec_path(value):
    """The program an Exec value starts, read as the desktop entry standard says: the file's
    escaping (a doubled backslash) first, then a double-quoted argument's own."""
    text = value.replace("\\\\", "\\").replace("%%", "%")
    if not text.startswith('"'):
        return text.split(" ")[0]
    path, at = "", 1
    while text[at] != '"':
        if text[at] == "\\" and text[at + 1] in '"`$\\':
            at += 1
        path += text[at]
        at += 1
    return path


def cmake_install(sc, prefix):
    result = subprocess.run(["cmake", "--install", sc.build_dir, "--prefix", prefix], capture_output=True,
                            text=True, timeout=120)
    if result.returncode != 0:
        raise StepFailed("cmake --install failed:\n" + result.stdout + result.stderr)


def validated(*argv):
    result = subprocess.run(argv, capture_output=True, text=True, timeout=WAIT)
    if result.returncode != 0:
        raise StepFailed("%s failed:\n%s%s" % (" ".join(argv), result.stdout, result.stderr))
    return result.stdout + result.stderr


def check_desktop_files(sc, prefix):
    """The desktop entry, the AppStream metainfo and the icons that a desktop reads under the prefix."""
    entry = os.path.join(prefix, "share", "applications", "tallowick.desktop")
    expect(validated("desktop-file-validate", entry), "", "desktop-file-validate on the desktop entry")
    validated("appstreamcli", "validate", "--no-net",
              os.path.join(prefix, "share", "metainfo", "org.example.tallowick.metainfo.xml"))
    with open(entry, encoding="utf-8") as lines:
        exec_value = [line for line in lines.read().splitlines() if line.startswith("Exec=")][0][len("Exec="):]
    expect(exec_path(exec_value), os.path.join(prefix, "bin", "tallowick"), "the program that Exec starts")
    theme = os.path.join(prefix, "share", "icons", "hicolor")
    for size in ICON_SIZES:
        width, height, argb = read_png(os.path.join(theme, "%dx%d" % (size, size), "apps", "tallowick.png"))
        expect((width, height), (size, size), "the %d icon's size" % size)
        expect((argb[0] >> 24, argb[size // 2 * size + size // 2] >> 24), (0, 255),
               "the %d icon's alpha at a corner and in the middle" % size)
    rendered = os.path.join(sc.workdir, "scalable-%d.png" % len(os.listdir(sc.workdir)))
    validated("rsvg-convert", "--width", "32", "--height", "32", "-o", rendered,
              os.path.join(theme, "scalable", "apps", "tallowick.svg"))
    expect(read_png(rendered), read_png(os.path.join(theme, "32x32", "apps", "tallowick.png")),
           "the scalable icon drawn at 32 against the 32 one")


def installed_program(sc):
    prefix = os.path.join(sc.workdir, "prefix")
    program_dir = os.path.join(prefix, "lib", "tallowick")
    def install():
        cmake_install(sc, prefix)

    with sc.step("cmake --install into a temporary prefix"):
        install()
        expected = ["bin/tallowick", "bin/tallowick-admin", "lib/tallowick/tallowick",
                    "lib/tallowick/tallowick-admin", "lib/tallowick/tallowick-date-forms.so",
                    "lib/tallowick/tallowick-keeper", "lib/tallowick/tallowick.ini",
                    "share/applications/tallowick.desktop", "share/icons/hicolor/scalable/apps/tallowick.svg",
                    "share/metainfo/org.example.tallowick.metainfo.xml",
                    "share/man/man1/tallowick.1.gz", "share/man/man1/tallowick-admin.1.gz"]
        expected += ["share/icons/hicolor/%dx%d/apps/tallowick.png" % (size, size) for size in ICON_SIZES]
        installed = sorted(os.path.relpath(os.path.join(folder, name), prefix)
                           for folder, _, names in os.walk(prefix) for name in names)
        expect(installed, sorted(expected), "the installed files")
        for launcher in [name for name in expected if name.startswith("bin/")]:
            if not os.access(os.path.join(prefix, launcher), os.X_OK):
                raise StepFailed(launcher + " is not executable")
        module = os.path.join(program_dir, "tallowick-date-forms.so")
        expect(stat.S_IMODE(os.stat(module).st_mode), 0o644, "the date module's mode")
        with open(os.path.join(program_dir, "tallowick.ini"), encoding="utf-8") as ini:
            settings = [line for line in ini.read().splitlines() if line and not line.startswith(";")]
        expect(settings, ["[Tallowick]", "KeyPhrase=Mariners Lantern", "SupportPhone=555-0100"], "tallowick.ini")
        with open(os.path.join(prefix, "share", "applications", "tallowick.desktop"), encoding="utf-8") as entry:
            lines = entry.read().splitlines()
        expect(lines, ["# Desktop entry of Tallowick; the install writes in the launcher's path.",
                       "[Desktop Entry]", "Type=Application", "Name=Tallowick",
                       "Comment=Log in with a user ID and password and keep the list of users",
                       "Keywords=login;password;users;access;administration;",
                       "Exec=%s/bin/tallowick" % prefix, "Icon=tallowick", "Terminal=false", "Categories=Utility;"],
               "the desktop entry")
        check_desktop_files(sc, prefix)
        icon = read_png(os.path.join(prefix, "share/icons/hicolor/32x32/apps/tallowick.png"))

    settings_file = os.path.join(program_dir, "tallowick.ini")
    with sc.step("a second install keeps the site's own settings"):
        with open(settings_file, encoding="utf-8") as ini:
            own = ini.read().replace("SupportPhone=555-0100", "SupportPhone=555-0199")
        with open(settings_file, "w", encoding="utf-8") as ini:
            ini.write(own)
        install()
        with open(settings_file, encoding="utf-8") as ini:
            expect(ini.read(), own, "tallowick.ini after the second install")
    launcher = os.path.join(prefix, "bin", "tallowick")
    with sc.step("the installed program without a user file: the missing-file box with the site's number"):
        program = sc.start(program_dir, launcher)
        text, buttons = program.message_box(MISSING)
        expect((text, buttons), (MISSING_TEXT % "555-0199", ["OK"]), "the box")
        program.key(MISSING, "Return")
        expect(program.wait_exit(), EXIT_USERS_UNUSABLE, "the exit code")
        expect(os.path.exists(os.path.join(program_dir, "password.mdb")), False, "a user file made by the program")
    with sc.step("a user file made by the installed tallowick-admin init lands in the program folder"):
        run_admin(sc, os.path.join(prefix, "bin", "tallowick-admin"), "init",
                  input_lines=("Ina Installer", "ina", "Install1", "Install1"))
        records = userfile.read_user_file(os.path.join(program_dir, "password.mdb"))
        expect(len(records), 1, "records")
        expect_record(records[0], "INA", "INA INSTALLER", "INSTALL1", "5", what="the installed administrator")
    with sc.step("the installed tallowick-admin reads a day-first date through the installed date module"):
        userfile.insert_users(os.path.join(program_dir, "password.mdb"),
                              [("OLD", "OLD DATES", "OLDPASS1|2|02.11.2026 14:05:09|31.01.2027")])
        shown = run_admin(sc, os.path.join(prefix, "bin", "tallowick-admin"), "show", "old")
        expect("Password expires                  : 31.01.2027 (2027-01-31T00:00:00)" in shown.splitlines(), True,
               "the expiry as show gives it:\n" + shown)
    with sc.step("the installed program with it: the login dialog, a login, Exit"):
        program = sc.start(program_dir, launcher)
        program.window(LOGIN)
        log_in(program, "ina", "install1")
        program.wait_gone(LOGIN)
        expect_windows(program, [MAIN], "the windows after the login")
        # The installed icon is the window's with the grey background transparent.
        width, height, window_pixels = sc.desktop.window_icon(program.window(MAIN))
        expect((width, height, [pixel if pixel >> 24 else 0xFFC0C0C0 for pixel in icon[2]]),
               (width, height, window_pixels), "the main window's icon against the installed one")
        program.key(MAIN, "alt+e")
        expect(program.wait_exit(), 0, "the exit code")
    blank = os.path.join(sc.workdir, "with a blank $HOME")
    with sc.step("under a prefix with a blank and a $: the entry quoted, valid, and its Exec starts the program"):
        cmake_install(sc, blank)
        check_desktop_files(sc, blank)
        with open(os.path.join(blank, "share", "applications", "tallowick.desktop"), encoding="utf-8") as entry:
            expect('Exec="%s/bin/tallowick"' % blank.replace("$", "\\\\$") in entry.read().splitlines(), True,
                   "the Exec line quoted, its $ escaped")
        program = sc.start(os.path.join(blank, "lib", "tallowick"), os.path.join(blank, "bin", "tallowick"))
        expect(program.message_box(MISSING), (MISSING_TEXT % "555-0100", ["OK"]), "the box of the program started")
        program.key(MISSING, "Return")
        expect(program.wait_exit(), EXIT_USERS_UNUSABLE, "the exit code")


def server_restart(sc):
    """The program on a PostgreSQL server of the scenario's own, restarted under the logged-in
    program: the next change of password and add go through without a restart of the program."""
    script = os.path.join(source_dir(sc), "tests", "contract", "pg-instance.sh")
    # Outside the work folder, which only its owner may enter; the server runs as its own user.
    server = "/tmp/tallowick-e2e-pg-%d" % os.getpid()
    tool = admin_tool(sc)
    try:
        with sc.step("a server of its own, the table with its first administrator"):
            subprocess.run([script, "start", server], check=True, timeout=WAIT * 4)
            with open(os.path.join(server, "conninfo"), encoding="utf-8") as conninfo:
                store = "postgresql:" + conninfo.read().strip()
            run_admin(sc, tool, "init", "--store", store, input_lines=("Ada Admin", "admin", "Secret1", "Secret1"))
            folder = sc.program_folder(settings="[Tallowick]\nStore=%s\n" % store)
        with sc.step("log in as the administrator"):
            program = sc.start(folder)
            log_in(program, "admin", "Secret1")
            program.wait_gone(LOGIN)
        with sc.step("the server restarts"):
            subprocess.run([script, "restart", server], check=True, timeout=WAIT * 4)
        with sc.step("Change PW: stored on the restarted server"):
            menu(program, "c")
            program.window(CHANGE)
            change_in_dialog(program, "Secret1", "Fresh123", "Fresh123")
        with sc.step("New User: Bob added"):
            menu(program, "n")
            program.window(NEW_USER)
            add_user(program, "Bob Baker", "bob", "Bobpass1", "Bobpass1")
        with sc.step("both changes are on the server, and the new password logs in"):
            listed = run_admin(sc, tool, "list", "--store", store)
            expect(sorted(line.split("\t")[0:3] for line in listed.splitlines()),
                   [["ADMIN", "ADA ADMIN", "5"], ["BOB", "BOB BAKER", "2"]], "the users on the server")
            menu(program, "e")
            log_in(program, "admin", "Fresh123")
            program.wait_gone(LOGIN)
            expect_windows(program, [MAIN], "the windows after the new login")
        with sc.step("Exit"):
            program.key(MAIN, "alt+e")
            expect(program.wait_exit(), 0, "the exit code")
    finally:
        subprocess.run([script, "stop", server], timeout=WAIT * 4)


SCENARIOS = {
    "first_login": first_login,
    "three_wrong_passwords": three_wrong_passwords,
    "expired_password": expired_password,
    "other_conventions": other_conventions,
    "administrator_manages_a_user": administrator_manages_a_user,
    "new_user_refusals": new_user_refusals,
    "staff_user": staff_user,
    "accented_user": accented_user,
    "imported_users": imported_users,
    "unusable_user_files": unusable_user_files,
    "command_line": command_line,
    "exit_and_close": exit_and_close,
    "installed_program": installed_program,
    "form_layouts": form_layouts,
    "screen_reader_user": screen_reader_user,
    "server_restart": server_restart,
}

if __name__ == "__main__":
    sys.exit(run(SCENARIOS, sys.argv[1:]))
