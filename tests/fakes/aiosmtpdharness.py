"""A real SMTP server for the tests: aiosmtpd on 127.0.0.1.

STARTTLS is required before AUTH and before any mail command; AUTH PLAIN and
LOGIN are checked against one user. Each received message is written to the
folder as NNNN.eml (its bytes, dot-stuffing undone) and NNNN.json (envelope).
Prints "READY" once it listens and stops when its standard input closes.

Run it with the Debian interpreter (/usr/bin/python3, package python3-aiosmtpd).
"""
import argparse
import json
import os
import ssl
import sys

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword


class Handler:
    def __init__(self, folder):
        self.folder = folder
        self.count = 0

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        base = os.path.join(self.folder, "%04d" % self.count)
        with open(base + ".part", "wb") as out:
            out.write(envelope.original_content)
        with open(base + ".json", "w") as out:
            json.dump({"mail_from": envelope.mail_from, "rcpt_tos": envelope.rcpt_tos}, out)
        # The message file appears whole, after its envelope.
        os.rename(base + ".part", base + ".eml")
        return "250 2.0.0 OK queued"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--folder", required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--size-limit", type=int, default=256 * 1024 * 1024)
    args = parser.parse_args()

    def authenticator(server, session, envelope, mechanism, auth_data):
        if (isinstance(auth_data, LoginPassword) and auth_data.login == args.user.encode()
                and auth_data.password == args.password.encode()):
            return AuthResult(success=True)
        # handled=False lets the server send its 535.
        return AuthResult(success=False, handled=False)

    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(args.cert, args.key)
    controller = Controller(Handler(args.folder), hostname="127.0.0.1", port=args.port,
                            tls_context=context, require_starttls=True, auth_require_tls=True,
                            authenticator=authenticator, data_size_limit=args.size_limit)
    controller.start()
    print("READY", flush=True)
    sys.stdin.read()
    controller.stop()


if __name__ == "__main__":
    main()
