"""A local FTP server for the upload tests: one user with write access to a folder.

Prints the port it listens on (127.0.0.1) and serves until it is terminated.
--throttle N limits how fast uploads are read (bytes per second)."""
import argparse
import logging

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler
from pyftpdlib.log import config_logging
from pyftpdlib.servers import FTPServer

ap = argparse.ArgumentParser()
ap.add_argument("--root", required=True)
ap.add_argument("--user", default="tester")
ap.add_argument("--password", default="s3cret-pw")
ap.add_argument("--throttle", type=int, default=0)
args = ap.parse_args()

config_logging(level=logging.ERROR)
auth = DummyAuthorizer()
auth.add_user(args.user, args.password, args.root, perm="elradfmwMT")
handler = FTPHandler
handler.authorizer = auth
if args.throttle:
    dtp = ThrottledDTPHandler
    dtp.read_limit = args.throttle
    handler.dtp_handler = dtp
server = FTPServer(("127.0.0.1", 0), handler)
print(server.socket.getsockname()[1], flush=True)
server.serve_forever(timeout=0.5)
