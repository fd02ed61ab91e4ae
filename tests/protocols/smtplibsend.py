"""Reference sender for the SMTP benchmark: Python's smtplib over STARTTLS.

Arguments: host port user password sender recipient file. Prints the seconds
from connect to the accepted message and the process's peak memory in KB.
"""
import resource
import smtplib
import ssl
import sys
import time


def main():
    host, port, user, password, sender, recipient, path = sys.argv[1:8]
    with open(path, "rb") as source:
        data = source.read()
    context = ssl.create_default_context()
    context.check_hostname = False
    context.verify_mode = ssl.CERT_NONE
    start = time.monotonic()
    with smtplib.SMTP(host, int(port)) as client:
        client.starttls(context=context)
        client.login(user, password)
        client.sendmail(sender, [recipient], data)
    elapsed = time.monotonic() - start
    print("%.3f %d" % (elapsed, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss))


if __name__ == "__main__":
    main()
