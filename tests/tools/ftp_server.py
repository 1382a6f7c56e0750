"""A local FTP server for the upload tests: one user with write access to a folder.

Prints the port it listens on (127.0.0.1) and serves until it is terminated.
--throttle N limits how fast uploads are read (bytes per second).
--cert/--key make it an FTP-over-TLS server (explicit AUTH TLS) that refuses anything plain.
--stall makes it take uploads and never read their data (a plain server)."""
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
ap.add_argument("--cert", default="")
ap.add_argument("--key", default="")
ap.add_argument("--stall", action="store_true")
args = ap.parse_args()

config_logging(level=logging.ERROR)
auth = DummyAuthorizer()
auth.add_user(args.user, args.password, args.root, perm="elradfmwMT")
handler = FTPHandler
if args.cert:
    from pyftpdlib.handlers import TLS_DTPHandler, TLS_FTPHandler

    class HandshakeFirstDTPHandler(TLS_DTPHandler):
        # curl starts TLS on a passive data connection before it sends the transfer command;
        # the stock handler closes a data connection that is read before that command.
        def readable(self):
            return self._ssl_accepting or super().readable()

    handler = TLS_FTPHandler
    handler.dtp_handler = HandshakeFirstDTPHandler
    handler.certfile = args.cert
    handler.keyfile = args.key
    handler.tls_control_required = True
    handler.tls_data_required = True
    # Under load this server may finish a data connection's handshake only after the client has
    # sent the whole upload and closed it. TLS 1.3 then sends session tickets to a closed socket,
    # the client's reset throws away what the server had not read yet, and the server still
    # answers 226. TLS 1.2 sends nothing after the handshake, so an upload always arrives whole.
    from OpenSSL import SSL
    handler.get_ssl_context().set_max_proto_version(SSL.TLS1_2_VERSION)
handler.authorizer = auth
if args.throttle:
    dtp = ThrottledDTPHandler
    dtp.read_limit = args.throttle
    handler.dtp_handler = dtp
if args.stall:
    from pyftpdlib.handlers import DTPHandler

    class StalledDTPHandler(DTPHandler):
        def readable(self):
            return False

    handler.dtp_handler = StalledDTPHandler
server = FTPServer(("127.0.0.1", 0), handler)
print(server.socket.getsockname()[1], flush=True)
server.serve_forever(timeout=0.5)
