"""Reference for the POP3 check benchmark: Python's poplib lists a mailbox and works out what to do.

Arguments: host port mode idsfile. The ids file holds one server id a line: the known ids (modes
"check" and "fetch") or the ids to delete (mode "delete"); it is read before the clock starts.
- check: log in, UIDL, the listed ids not known (a set difference), QUIT.
- fetch: the same, then RETR of each new message, QUIT.
- delete: log in, UIDL, the listed messages whose id is to be deleted, DELE of each, QUIT.
Prints the clock (time.monotonic_ns()) when it started and when QUIT was answered.
"""
import poplib
import sys
import time


def main():
    host, port, mode, path = sys.argv[1:5]
    with open(path, "rb") as source:
        ids = source.read().split(b"\n")
    start = time.monotonic_ns()
    box = poplib.POP3(host, int(port))
    box.user("joe")
    box.pass_("pw")
    listing = box.uidl()[1]
    wanted = set(ids)
    numbers = []
    for line in listing:
        number, uid = line.split()
        if (uid in wanted) == (mode == "delete"):
            numbers.append(int(number))
    for number in numbers:
        if mode == "fetch":
            box.retr(number)
        elif mode == "delete":
            box.dele(number)
    box.quit()
    print(start, time.monotonic_ns())


if __name__ == "__main__":
    main()
