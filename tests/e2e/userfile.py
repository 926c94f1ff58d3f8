# The user file as the end-to-end tests see it: the record cipher ported to Python, the
# date-time texts (ISO 8601 as the program writes them, the en_US form of the older files),
# and reading or writing password.mdb with SQLite.
import datetime
import random
import sqlite3

DEFAULT_KEY = "Mariners Lantern"

# The five codes Windows-1252 leaves undefined stand for the C1 controls of the same value.
_UNDEFINED = {0x81, 0x8D, 0x8F, 0x90, 0x9D}


def to_codes(text):
    codes = []
    for ch in text:
        if ord(ch) in _UNDEFINED:
            codes.append(ord(ch))
        else:
            codes.append(ch.encode("cp1252")[0])
    return codes


def from_codes(codes):
    return "".join(chr(c) if c in _UNDEFINED else bytes([c]).decode("cp1252") for c in codes)


def _read_pair(pair):
    # Hex digits after the blanks are removed, up to the first other character; none gives 0.
    value = 0
    for ch in pair.replace(" ", ""):
        if ch not in "0123456789abcdefABCDEF":
            break
        value = value * 16 + int(ch, 16)
    return value


def _pair(value):
    return "%2X" % value


def decipher(key, cipher):
    keys = to_codes(key)
    if len(cipher) <= 2:
        return ""
    previous = _read_pair(cipher[0:2])
    out = []
    for n, j in enumerate(range(2, len(cipher), 2)):
        code = _read_pair(cipher[j:j + 2])
        plain = keys[n % len(keys)] ^ code
        plain = 255 + plain - previous if plain <= previous else plain - previous
        out.append(plain)
        previous = code
    return from_codes(out)


def encipher(key, plain, start=None):
    keys = to_codes(key)
    start = random.randint(1, 255) if start is None else start
    out = [_pair(start)]
    previous = start
    for n, code in enumerate(to_codes(plain)):
        previous = ((code + previous) % 255) ^ keys[n % len(keys)]
        out.append(_pair(previous))
    return "".join(out)


def date_text(moment):
    """A date-time as the legacy files and earlier versions under en_US wrote it: short date with
    a four-digit year, the long time without zone; the date alone at midnight."""
    date = "%d/%d/%d" % (moment.month, moment.day, moment.year)
    if moment.time() == datetime.time(0, 0):
        return date
    hour = moment.hour % 12 or 12
    return "%s %d:%02d:%02d %s" % (date, hour, moment.minute, moment.second, "AM" if moment.hour < 12 else "PM")


def iso_text(moment):
    """The program's text of a date-time: ISO 8601 without a zone; the date alone at midnight."""
    return moment.strftime("%Y-%m-%d" if moment.time() == datetime.time(0, 0) else "%Y-%m-%d %H:%M:%S")


def read_date_text(text):
    for form in ("%Y-%m-%d %H:%M:%S", "%Y-%m-%d", "%m/%d/%Y %I:%M:%S %p", "%m/%d/%Y"):
        try:
            return datetime.datetime.strptime(text, form)
        except ValueError:
            pass
    raise ValueError("not a date-time text of the program: %r" % text)


def now():
    return datetime.datetime.now().replace(microsecond=0)


def password_text(password, level, expires, last_change=None):
    last_change = last_change or now()
    return "|".join([password, level, date_text(last_change), date_text(expires)])


def add_users(connection, users, key=DEFAULT_KEY):
    connection.executemany("INSERT INTO Passwords(UserID, UserName, Password) VALUES (?, ?, ?)",
                           [(uid, name, encipher(key, plain)) for uid, name, plain in users])


def insert_users(path, users, key=DEFAULT_KEY):
    connection = sqlite3.connect(path)
    with connection:
        add_users(connection, users, key)
    connection.close()


def read_user_file(path, key=DEFAULT_KEY):
    """Every row in rowid order as (UserID, UserName, deciphered PasswordText)."""
    connection = sqlite3.connect("file:%s?mode=ro" % path, uri=True)
    try:
        rows = connection.execute("SELECT UserID, UserName, Password FROM Passwords ORDER BY rowid").fetchall()
    finally:
        connection.close()
    return [(uid, name, decipher(key, cipher or "")) for uid, name, cipher in rows]


def split_password_text(text):
    """(password, level, last change, expiry) of a well-formed PasswordText."""
    fields = text.split("|")
    if len(fields) != 4:
        raise ValueError("not a PasswordText of four fields: %r" % text)
    return tuple(fields)
