#!/usr/bin/python3
"""Local stand-ins for the four cloud services and a transport test service, over HTTPS on
127.0.0.1 (a free port, printed on the first line of standard output).

Every request is recorded as one JSON line in --record (request line, headers in order, and
the body, or its length and SHA-256 when it is large) before the reply goes out.

Routes: /t/... transport tests; /control/... set the stand-ins' state from the tests; the
Dropbox (/1/...), Google Drive (/drive/v2, /upload/drive/v2, /o/oauth2, /oauth2/v1), OneDrive
(/v5.0, /authorize, /oauth20_token.srf) and Box (/2.0, /oauth2/authorize, /oauth2/token,
/api/oauth2/token) interfaces as the clients speak them. /control/canned queues a reply body for
the next request of a path, whatever the service would say; /control/fail?prefix=... drops the
connection of the next request whose path starts with the prefix; /control/stall?prefix=...
answers it with a start and then nothing more.
"""
import argparse
import base64
import hashlib
import itertools
import json
import os
import re
import shutil
import socket
import ssl
import sys
import tempfile
import threading
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

from oauthlib.oauth1.rfc5849 import signature as oauth_sig

APP_KEY = "app-key"
APP_SECRET = "app-secret~!"
BOUNDARY = b"AaB03x"
KEEP_BODY = 65536

lock = threading.RLock()
ids = itertools.count(1000)


class Node:
    def __init__(self, nid, name, parent, is_dir, data_path=None, size=0):
        self.id = nid
        self.name = name
        self.parent = parent
        self.is_dir = is_dir
        self.data_path = data_path
        self.size = size
        self.etag = "e" + nid
        self.trashed = False


class Store:
    """One service's remote tree, files kept on disk."""

    def __init__(self, root_id, files_dir):
        self.root = root_id
        self.files_dir = files_dir
        self.nodes = {root_id: Node(root_id, "", None, True)}
        self.access = set()
        self.refresh = {}
        self.codes = {}
        self.broken_refresh = False
        # /control/endless: the next listing pages on with new entries ("per" a page) for
        # "pages" pages, as a broken or hostile service that never says it is done.
        self.endless = None
        # /control/growing: every folder listed holds "per" new folders, a tree that grows
        # wider and deeper while it is listed (Dropbox).
        self.growing = 0

    def children(self, nid):
        return [n for n in self.nodes.values() if n.parent == nid and not n.trashed]

    def add(self, name, parent, is_dir, src_path=None, size=0):
        nid = "id%d" % next(ids)
        data_path = None
        if not is_dir:
            data_path = os.path.join(self.files_dir, nid)
            if src_path:
                shutil.move(src_path, data_path)
            else:
                open(data_path, "wb").close()
            size = os.path.getsize(data_path)
        n = Node(nid, name, parent, is_dir, data_path, size)
        self.nodes[nid] = n
        return n

    def path_of(self, n):
        parts = []
        while n is not None and n.id != self.root:
            parts.append(n.name)
            n = self.nodes.get(n.parent)
        return "/" + "/".join(reversed(parts))

    def by_path(self, path):
        path = path.strip("/")
        n = self.nodes[self.root]
        if not path:
            return n
        for part in path.split("/"):
            found = [c for c in self.children(n.id) if c.name == part]
            if not found:
                return None
            n = found[0]
        return n

    def remove(self, n):
        for c in self.children(n.id):
            self.remove(c)
        self.nodes.pop(n.id, None)

    def new_tokens(self):
        access = "AT-" + os.urandom(6).hex()
        refresh = "RT-" + os.urandom(6).hex()
        self.access.add(access)
        self.refresh[refresh] = True
        return access, refresh


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    # -- plumbing ------------------------------------------------------------------------
    def read_body(self):
        """The body to a file on disk; returns (path, length)."""
        length = int(self.headers.get("Content-Length", "0") or 0)
        fd, path = tempfile.mkstemp(dir=self.server.work)
        h = hashlib.sha256()
        head = b""
        with os.fdopen(fd, "wb") as f:
            left = length
            while left > 0:
                chunk = self.rfile.read(min(left, 1 << 16))
                if not chunk:
                    break
                f.write(chunk)
                h.update(chunk)
                if len(head) < KEEP_BODY:
                    head += chunk[: KEEP_BODY - len(head)]
                left -= len(chunk)
        self.body_len = length
        self.body_sha = h.hexdigest()
        self.body_head = head
        return path, length

    def record(self):
        rec = {
            "requestline": self.requestline,
            "headers": [[k, v] for k, v in self.headers.items()],
            "length": getattr(self, "body_len", 0),
            "sha256": getattr(self, "body_sha", ""),
        }
        if getattr(self, "body_len", 0) <= KEEP_BODY:
            rec["body"] = base64.b64encode(getattr(self, "body_head", b"")).decode()
        with lock:
            with open(self.server.record, "a") as f:
                f.write(json.dumps(rec) + "\n")

    def reply(self, status, body=b"", ctype="application/json", headers=()):
        if isinstance(body, (dict, list)):
            body = json.dumps(body).encode()
        elif isinstance(body, str):
            body = body.encode()
        self.record()
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        for k, v in headers:
            self.send_header(k, v)
        self.end_headers()
        self.wfile.write(body)
        self.close_connection = True

    def no_content(self):
        self.record()
        self.send_response(204)
        self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = True

    def reply_file(self, path):
        size = os.path.getsize(path)
        self.record()
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(size))
        self.send_header("Connection", "close")
        self.end_headers()
        with open(path, "rb") as f:
            shutil.copyfileobj(f, self.wfile, 1 << 16)
        self.close_connection = True

    def redirect(self, location):
        self.record()
        self.send_response(302)
        self.send_header("Location", location)
        self.send_header("Content-Length", "0")
        self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = True

    def split(self):
        u = urllib.parse.urlsplit(self.path)
        q = dict(urllib.parse.parse_qsl(u.query, keep_blank_values=True))
        return u.path, q

    def authorize(self, store, q, need):
        """The authorization page: the user agrees at once; the redirect carries a code (and
        the state)."""
        if q.get("client_id") != APP_KEY or any(q.get(k) != v for k, v in need.items()):
            return self.reply(400, "bad request", "text/plain")
        code = "C" + os.urandom(4).hex()
        store.codes[code] = q["redirect_uri"]
        return self.redirect(q["redirect_uri"] + "?state=" + urllib.parse.quote(q["state"]) + "&code=" + code)

    def grant(self, store, f, with_refresh):
        """A token request: a code of ours, or a refresh token of ours; None when neither."""
        if f.get("grant_type") == "authorization_code":
            if store.codes.pop(f.get("code"), None) != f.get("redirect_uri"):
                return None
            a, r = store.new_tokens()
            return {"access_token": a, "refresh_token": r, "expires_in": 3600}
        if f.get("grant_type") == "refresh_token" and f.get("refresh_token") in store.refresh:
            if with_refresh:
                del store.refresh[f["refresh_token"]]
            a, r = store.new_tokens()
            if store.broken_refresh:
                store.access.discard(a)
            return {"access_token": a, "refresh_token": r} if with_refresh else {"access_token": a}
        return None

    def token_endpoint(self, store, with_refresh, only=None):
        f, _ = self.form()
        if f.get("client_id") != APP_KEY or f.get("client_secret") != APP_SECRET:
            return self.reply(401, {"error": "invalid_client"})
        if only and f.get("grant_type") != only:
            return self.reply(400, {"error": "unsupported_grant_type"})
        r = self.grant(store, f, with_refresh)
        return self.reply(200, r) if r else self.reply(400, {"error": "invalid_grant"})

    def bearer(self, store):
        auth = self.headers.get("Authorization", "")
        return auth.startswith("Bearer ") and auth[7:].strip() in store.access

    def form(self):
        path, _ = self.read_body()
        with open(path, "rb") as f:
            data = f.read()
        os.unlink(path)
        return dict(urllib.parse.parse_qsl(data.decode(), keep_blank_values=True)), data

    def multipart_file(self, path, length):
        """The file part of our framing: after the last part header, before the suffix."""
        with open(path, "rb") as f:
            head = f.read(min(length, KEEP_BODY))
            f.seek(max(0, length - 14))
            tail = f.read()
        if tail != b"\r\n--" + BOUNDARY + b"--\r\n":
            return None, None, None
        start = head.find(b"Content-Type: application/octet-stream\r\n\r\n")
        if start < 0:
            return None, None, None
        start += len(b"Content-Type: application/octet-stream\r\n\r\n")
        m = re.search(rb'filename="((?:[^"\\]|\\.)*)"', head)
        fields = dict(re.findall(rb'name="(\w+)"\r\n\r\n([^\r]*)\r\n', head))
        fd, out = tempfile.mkstemp(dir=self.server.work)
        with os.fdopen(fd, "wb") as o, open(path, "rb") as f:
            f.seek(start)
            left = length - 14 - start
            while left > 0:
                chunk = f.read(min(left, 1 << 16))
                o.write(chunk)
                left -= len(chunk)
        # a quoted-string: a backslash quotes the character after it
        name = re.sub(rb"\\(.)", rb"\1", m.group(1)).decode() if m else ""
        return out, name, {k.decode(): v.decode() for k, v in fields.items()}

    # -- verbs ----------------------------------------------------------------------------
    def do_GET(self):
        self.route("GET")

    def do_POST(self):
        self.route("POST")

    def do_PUT(self):
        self.route("PUT")

    def do_DELETE(self):
        self.route("DELETE")

    def route(self, verb):
        path, q = self.split()
        try:
            if path == "/control/canned":
                body_path, _ = self.read_body()
                with open(body_path, "rb") as f:
                    self.server.canned.setdefault(q["path"], []).append(f.read())
                os.unlink(body_path)
                return self.reply(200, {"ok": True})
            if path in ("/control/fail", "/control/stall"):
                with lock:
                    (self.server.failing if path == "/control/fail" else self.server.stalling).append(q["prefix"])
                return self.reply(200, {"ok": True})
            with lock:
                failing = next((p for p in self.server.failing if path.startswith(p)), None)
                if failing is not None:
                    self.server.failing.remove(failing)
            if failing is not None:
                # The service breaks off in the middle: the connection drops without a reply.
                self.close_connection = True
                self.connection.shutdown(socket.SHUT_RDWR)
                return
            with lock:
                stalling = next((p for p in self.server.stalling if path.startswith(p)), None)
                if stalling is not None:
                    self.server.stalling.remove(stalling)
            if stalling is not None:
                # The service starts its reply and then goes silent until the client gives up.
                self.record()
                self.send_response(200)
                self.send_header("Content-Length", "1000000")
                self.end_headers()
                self.wfile.write(b"s" * 1000)
                self.wfile.flush()
                self.connection.recv(1)
                self.close_connection = True
                return
            with lock:
                canned = self.server.canned.get(path)
                body = canned.pop(0) if canned else None
            if body is not None:
                if verb in ("PUT", "POST"):
                    os.unlink(self.read_body()[0])
                return self.reply(200, body)
            for prefix, fn in (("/t/", self.transport), ("/control/", self.control), ("/1/", self.dropbox),
                               ("/drive/v2/", self.gdrive), ("/upload/drive/v2/", self.gdrive),
                               ("/o/oauth2/", self.gdrive), ("/oauth2/v1/", self.gdrive), ("/v5.0/", self.skydrive),
                               ("/authorize", self.skydrive), ("/oauth20_token.srf", self.skydrive),
                               ("/2.0/", self.box), ("/oauth2/", self.box), ("/api/oauth2/", self.box)):
                if path.startswith(prefix):
                    return fn(verb, path, q)
            self.reply(404, {"error": "not found"})
        except BrokenPipeError:
            pass

    # -- transport tests ------------------------------------------------------------------
    def transport(self, verb, path, q):
        parts = path.split("/")
        if parts[2] == "status":
            if verb != "GET":
                os.unlink(self.read_body()[0])
            code = int(parts[3])
            if code == 204:
                return self.no_content()
            return self.reply(code, "reply of status %d" % code, "text/plain")
        if parts[2] == "bytes":
            n = int(parts[3])
            self.record()
            self.send_response(200)
            if q.get("nolength") != "1":
                self.send_header("Content-Length", str(n))
            self.send_header("Connection", "close")
            self.end_headers()
            block = bytes(range(256)) * 256
            sent = 0
            while sent < n:
                chunk = block[: min(len(block), n - sent)]
                self.wfile.write(chunk)
                sent += len(chunk)
            self.close_connection = True
            return
        if parts[2] == "short":
            self.record()
            self.send_response(200)
            self.send_header("Content-Length", "1000")
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(b"x" * 500)
            self.wfile.flush()
            self.close_connection = True
            return
        if parts[2] in ("endless", "headers"):
            # A reply that never ends: a body, or header lines, until the client gives up.
            self.record()
            self.send_response(200)
            if parts[2] == "headers":
                self.flush_headers()
                for i in itertools.count():
                    self.wfile.write(b"X-Filler-%d: %s\r\n" % (i, b"h" * 1000))
            self.send_header("Connection", "close")
            self.end_headers()
            block = b"{" * 65536
            while True:
                self.wfile.write(block)
        if parts[2] == "silent":
            # Takes the request and never answers; ends when the client gives up.
            self.record()
            self.connection.recv(1)
            self.close_connection = True
            return
        if parts[2] == "upload":
            p, n = self.read_body()
            os.unlink(p)
            return self.reply(200, {"length": n, "sha256": self.body_sha})
        self.reply(404, "")

    # -- control --------------------------------------------------------------------------
    def control(self, verb, path, q):
        store = self.server.stores[q["service"]]
        what = path.split("/")[2]
        with lock:
            if what == "expire":
                store.access.clear()
            elif what == "brokenrefresh":
                store.broken_refresh = True
            elif what == "endless":
                store.endless = {"pages": int(q["pages"]), "per": int(q["per"])} if int(q["pages"]) else None
            elif what == "growing":
                store.growing = int(q["per"])
            elif what == "token":
                store.access.add(q["access"])
                if q["service"] == "dropbox":  # an OAuth 1.0 token comes with its secret
                    self.server.dropbox["access"][q["access"]] = q.get("secret", "")
                if "refresh" in q:
                    store.refresh[q["refresh"]] = True
            elif what == "populate":
                parent = store.by_path(q["folder"]) if "folder" in q else None
                if parent is None:
                    parent = store.add(q["folder"], store.root, True)
                for i in range(int(q["count"])):
                    fd, tmp = tempfile.mkstemp(dir=self.server.work)
                    with os.fdopen(fd, "wb") as f:
                        # size=N: N bytes of noise each, for transfers that take a while
                        f.write(os.urandom(int(q["size"])) if "size" in q else b"%d" % i)
                    store.add(q.get("name", "f%04d.txt" % i), parent.id, False, tmp)
            elif what == "tree":
                return self.reply(200, sorted(store.path_of(n) + ("/" if n.is_dir else "") for n in
                                              store.nodes.values() if n.id != store.root and not n.trashed))
            elif what == "sha":
                n = store.by_path(q["path"])
                h = hashlib.sha256()
                with open(n.data_path, "rb") as f:
                    for chunk in iter(lambda: f.read(1 << 16), b""):
                        h.update(chunk)
                return self.reply(200, {"sha256": h.hexdigest(), "size": n.size})
        self.reply(200, {"ok": True})

    # -- Dropbox (OAuth 1.0) --------------------------------------------------------------
    def oauth1_check(self, verb, token_secrets):
        """Verifies the HMAC-SHA1 signature of a signed request with oauthlib; returns the
        token used (or "" for the request-token step), or None when it does not verify."""
        u = urllib.parse.urlsplit(self.path)
        params = urllib.parse.parse_qsl(u.query, keep_blank_values=True)
        d = dict(params)
        if d.get("oauth_consumer_key") != APP_KEY or d.get("oauth_signature_method") != "HMAC-SHA1":
            return None
        token = d.get("oauth_token", "")
        if token and token not in token_secrets:
            return None
        signed = [(k, v) for k, v in params if k != "oauth_signature"]
        norm = oauth_sig.normalize_parameters(signed)
        uri = oauth_sig.base_string_uri("https://%s%s" % (self.headers["Host"], u.path))
        base = oauth_sig.signature_base_string(verb, uri, norm)
        expected = oauth_sig.sign_hmac_sha1(base, APP_SECRET, token_secrets.get(token, ""))
        if expected != d.get("oauth_signature"):
            return None
        return token

    def dropbox(self, verb, path, q):
        s = self.server.stores["dropbox"]
        db = self.server.dropbox
        if path == "/1/oauth/authorize":
            t = q.get("oauth_token")
            if t not in db["request"]:
                return self.reply(400, "unknown token", "text/plain")
            cb = q["oauth_callback"]
            return self.redirect(cb + ("&" if "?" in cb else "?") + "oauth_token=" + t + "&uid=4711")
        body_path = None
        if verb in ("PUT", "POST"):
            body_path, _ = self.read_body()
        secrets = dict(db["request"])
        secrets.update({t: sec for t, sec in db["access"].items() if t in s.access})
        token = self.oauth1_check(verb, secrets)
        if token is None:
            if body_path:
                os.unlink(body_path)
            return self.reply(401, {"error": "Invalid signature or token"})
        if path == "/1/oauth/request_token":
            t, sec = "RT" + os.urandom(4).hex(), "RS" + os.urandom(4).hex()
            db["request"][t] = sec
            return self.reply(200, "oauth_token_secret=%s&oauth_token=%s" % (sec, t), "text/plain")
        if path == "/1/oauth/access_token":
            if token not in db["request"]:
                return self.reply(401, "Token is not an authorized request token", "text/plain")
            del db["request"][token]
            t, sec = "AT" + os.urandom(4).hex(), "AS" + os.urandom(4).hex()
            db["access"][t] = sec
            s.access.add(t)
            return self.reply(200, "oauth_token_secret=%s&oauth_token=%s&uid=4711" % (sec, t), "text/plain")
        if not token:
            return self.reply(401, {"error": "no token"})
        meta = lambda n: {"bytes": n.size, "path": s.path_of(n), "is_dir": n.is_dir, "revision": 1,
                          "modified": "Tue, 01 Feb 2011 09:05:07 +0100", "size": "%d bytes" % n.size}
        if path == "/1/account/info":
            return self.reply(200, {"uid": 4711, "display_name": "Test User", "country": "DE",
                                    "quota_info": {"quota": 2147483648, "shared": 1024, "normal": 4096}})
        m = re.match(r"^/1/metadata/dropbox(/.*)?$", path)
        if m and s.growing:
            p = urllib.parse.unquote(m.group(1) or "").rstrip("/")
            return self.reply(200, {"path": p or "/", "is_dir": True, "bytes": 0, "contents": [
                {"path": "%s/g%d" % (p, next(ids)), "is_dir": True, "bytes": 0} for _ in range(s.growing)]})
        if m:
            n = s.by_path(urllib.parse.unquote(m.group(1) or "/"))
            if n is None:
                return self.reply(404, {"error": "Path not found"})
            r = meta(n)
            if n.is_dir:
                r["contents"] = [meta(c) for c in s.children(n.id)]
            return self.reply(200, r)
        if path == "/1/fileops/create_folder":
            p = q["path"]
            parent = s.by_path(p.rsplit("/", 1)[0])
            if parent is None or s.by_path(p) is not None:
                return self.reply(403, {"error": "exists"})
            return self.reply(200, meta(s.add(p.rsplit("/", 1)[1], parent.id, True)))
        if path == "/1/fileops/delete":
            n = s.by_path(q["path"])
            if n is None:
                return self.reply(404, {"error": "Path not found"})
            r = meta(n)
            s.remove(n)
            return self.reply(200, r)
        if path == "/1/files":
            n = s.by_path(q["path"])
            if n is None or n.is_dir:
                return self.reply(404, {"error": "File not found"})
            return self.reply_file(n.data_path)
        if path == "/1/files_put":
            p = "/" + q["path"].lstrip("/")
            parent = s.by_path(p.rsplit("/", 1)[0])
            old = s.by_path(p)
            if old is not None:
                s.remove(old)
            return self.reply(200, meta(s.add(p.rsplit("/", 1)[1], parent.id, False, body_path)))
        self.reply(404, {"error": "unknown"})

    # -- Google Drive ---------------------------------------------------------------------
    def gitem(self, s, n):
        r = {"kind": "drive#file", "id": n.id, "title": n.name, "labels": {"trashed": n.trashed},
             "mimeType": "application/vnd.google-apps.folder" if n.is_dir else "application/octet-stream",
             "createdDate": "2013-05-04T07:08:09.000Z", "modifiedDate": "2013-05-04T07:08:10.000Z",
             "parents": [{"id": n.parent, "isRoot": n.parent == s.root}]}
        if not n.is_dir:
            r["fileSize"] = str(n.size)
            r["downloadUrl"] = "https://%s/drive/v2/files/%s/content?alt=media" % (self.headers["Host"], n.id)
        return r

    def gdrive(self, verb, path, q):
        s = self.server.stores["gdrive"]
        if path == "/o/oauth2/auth":
            return self.authorize(s, q, {"response_type": "code"})
        if path == "/o/oauth2/token":
            return self.token_endpoint(s, False)
        body_path = None
        if verb in ("PUT", "POST"):
            body_path, length = self.read_body()
        if q.get("access_token") not in s.access:
            return self.reply(401, {"error": {"code": 401, "message": "Invalid Credentials"}})
        if path == "/drive/v2/about/":
            return self.reply(200, {"name": "Test User", "quotaBytesTotal": "16106127360", "quotaBytesUsed": "5120"})
        if path == "/oauth2/v1/tokeninfo":
            return self.reply(200, {"expires_in": 3599})
        if path == "/drive/v2/files/" and verb == "GET" and s.endless:
            page = int(q.get("pageToken", "0"))
            r = {"kind": "drive#fileList", "items": [
                {"id": "endless-%d-%d" % (page, i), "title": "e%d-%d" % (page, i), "labels": {"trashed": False},
                 "parents": [{"id": s.root, "isRoot": True}]} for i in range(s.endless["per"])]}
            if page + 1 < s.endless["pages"]:
                r["nextLink"] = "https://%s/drive/v2/files/?maxResults=1000&pageToken=%d" % (self.headers["Host"], page + 1)
            else:
                s.endless = None
            return self.reply(200, r)
        if path == "/drive/v2/files/" and verb == "GET":
            nodes = sorted((n for n in s.nodes.values() if n.id != s.root), key=lambda n: n.id, reverse=True)
            start = int(q.get("pageToken", "0"))
            size = int(q.get("maxResults", "100"))
            page = nodes[start:start + size]
            r = {"kind": "drive#fileList", "items": [self.gitem(s, n) for n in page]}
            if start + size < len(nodes):
                r["nextLink"] = "https://%s/drive/v2/files/?maxResults=%d&pageToken=%d" % (
                    self.headers["Host"], size, start + size)
            return self.reply(200, r)
        if path == "/drive/v2/files/" and verb == "POST":
            with open(body_path, "rb") as f:
                meta = json.loads(f.read())
            os.unlink(body_path)
            parent = meta["parents"][0]["id"] if "parents" in meta else s.root
            n = s.add(meta["title"], parent, meta["mimeType"] == "application/vnd.google-apps.folder")
            return self.reply(200, self.gitem(s, n))
        m = re.match(r"^/drive/v2/files/([^/]+)/(trash|content)$", path)
        if m:
            n = s.nodes.get(m.group(1))
            if n is None:
                return self.reply(404, {"error": {"code": 404, "message": "File not found"}})
            if m.group(2) == "trash":
                n.trashed = True
                return self.reply(200, self.gitem(s, n))
            return self.reply_file(n.data_path)
        m = re.match(r"^/upload/drive/v2/files/([^/]+)/$", path)
        if m and verb == "PUT":
            n = s.nodes.get(m.group(1))
            out, name, _ = self.multipart_file(body_path, length)
            os.unlink(body_path)
            if n is None or out is None:
                return self.reply(400, {"error": {"message": "bad upload"}})
            shutil.move(out, n.data_path)
            n.size = os.path.getsize(n.data_path)
            return self.reply(200, self.gitem(s, n))
        self.reply(404, {"error": {"message": "unknown"}})

    # -- OneDrive -------------------------------------------------------------------------
    def sitem(self, n):
        return {"id": n.id, "name": n.name, "type": "folder" if n.is_dir else "file", "size": n.size,
                "created_time": "2013-05-04T07:08:09+0000", "updated_time": "2013-05-04T07:08:10+0000",
                "from": {"name": "Test User", "id": "u1"}, "shared_with": {"access": "Just me"}}

    def skydrive(self, verb, path, q):
        s = self.server.stores["skydrive"]
        if path == "/authorize":
            return self.authorize(s, q, {"response_type": "code", "display": "touch"})
        if path == "/oauth20_token.srf":
            return self.token_endpoint(s, False)
        m = re.match(r"^/v5.0/([^/]+)/raw$", path)
        if m and m.group(1) in s.nodes:
            # the download address handed out by /content: no token goes there
            if "access_token" in q or self.headers.get("Authorization"):
                return self.reply(400, {"error": {"message": "token sent to the download host"}})
            return self.reply_file(s.nodes[m.group(1)].data_path)
        body_path = None
        if verb in ("PUT", "POST"):
            body_path, length = self.read_body()
        token = q.get("access_token") or self.headers.get("Authorization", "")[7:]
        if token not in s.access:
            return self.reply(401, {"error": {"code": "request_token_invalid", "message": "Invalid token"}})
        rest = path[len("/v5.0/"):]
        if rest == "me":
            return self.reply(200, {"id": "u1", "name": "Test User"})
        if rest == "me/skydrive/quota":
            return self.reply(200, {"quota": 26843545600, "available": 26843540000})
        if rest == "me/skydrive" and verb == "GET":
            return self.reply(200, self.sitem(s.nodes[s.root]))
        m = re.match(r"^([^/]+(?:/skydrive)?)(/files|/content|/files/(.+))?$", rest)
        if not m:
            return self.reply(404, {"error": {"message": "unknown"}})
        nid = s.root if m.group(1) == "me/skydrive" else m.group(1)
        n = s.nodes.get(nid)
        if n is None:
            return self.reply(404, {"error": {"code": "resource_not_found", "message": "not found"}})
        if m.group(2) == "/files" and verb == "GET":
            return self.reply(200, {"data": [self.sitem(c) for c in s.children(n.id)]})
        if m.group(2) == "/content":
            return self.reply(200, {"location": "https://%s/v5.0/%s/raw" % (self.headers["Host"], n.id)})
        if m.group(3) and verb == "PUT":
            name = urllib.parse.unquote(m.group(3))
            for old in [c for c in s.children(n.id) if c.name == name]:
                s.remove(old)
            c = s.add(name, n.id, False, body_path)
            return self.reply(201, {"id": c.id, "source": "https://example.invalid/" + c.id})
        if m.group(2) is None and verb == "POST":
            with open(body_path, "rb") as f:
                body = f.read().decode()
            os.unlink(body_path)
            mm = re.fullmatch(r'\{\r\nname: "(.*)"\r\n\}', body)
            if not mm or self.headers.get("Content-Type") != "application/json":
                return self.reply(400, {"error": {"message": "bad body"}})
            return self.reply(201, self.sitem(s.add(json.loads('"%s"' % mm.group(1)), n.id, True)))
        if m.group(2) is None and verb == "DELETE":
            s.remove(n)
            return self.no_content()
        if m.group(2) is None and verb == "GET":
            return self.reply(200, self.sitem(n))
        self.reply(404, {"error": {"message": "unknown"}})

    # -- Box ------------------------------------------------------------------------------
    def bitem(self, n):
        r = {"type": "folder" if n.is_dir else "file", "id": n.id, "name": n.name, "size": n.size,
             "etag": n.etag, "created_at": "2012-12-12T10:53:43-08:00", "modified_at": "2013-01-15T10:20:30+01:00"}
        return r

    def box(self, verb, path, q):
        s = self.server.stores["box"]
        if path == "/oauth2/authorize":
            return self.authorize(s, q, {"response_type": "code"})
        if path in ("/oauth2/token", "/api/oauth2/token"):
            # the code exchange on the API host, the refresh on the web site host
            kind = "authorization_code" if path == "/oauth2/token" else "refresh_token"
            return self.token_endpoint(s, True, kind)
        body_path = None
        if verb in ("PUT", "POST"):
            body_path, length = self.read_body()
        if not self.bearer(s):
            return self.reply(401, {"type": "error", "status": 401, "code": "unauthorized"})
        if path == "/2.0/users/me":
            return self.reply(200, {"type": "user", "id": "u1", "name": "Test User"})
        if path == "/2.0/folders" and verb == "POST":
            with open(body_path, "rb") as f:
                meta = json.loads(f.read())
            os.unlink(body_path)
            parent = s.nodes.get(meta["parent"]["id"])
            if parent is None:
                return self.reply(404, {"type": "error", "status": 404})
            return self.reply(201, self.bitem(s.add(meta["name"], parent.id, True)))
        if path == "/2.0/files/content" and verb == "POST":
            out, name, fields = self.multipart_file(body_path, length)
            os.unlink(body_path)
            if out is None or self.headers.get("Content-Type") != "multipart/form-data; boundary=AaB03x":
                return self.reply(400, {"type": "error", "status": 400})
            n = s.add(name, fields.get("folder_id", "0"), False, out)
            return self.reply(201, {"total_count": 1, "entries": [self.bitem(n)]})
        if s.endless and path in ("/2.0/folders/0", "/2.0/folders/0/items"):
            # Every page brings new entries, and there are always more of them.
            page = int(q.get("offset", 0)) // s.endless["per"]
            entries = [{"type": "file", "id": "endless-%d-%d" % (page, i), "name": "e%d-%d" % (page, i)}
                       for i in range(s.endless["per"])]
            if page + 1 >= s.endless["pages"]:
                s.endless = None
            listing = {"total_count": 10 ** 12, "entries": entries}
            return self.reply(200, listing if path.endswith("/items") else {"type": "folder", "id": "0",
                                                                            "item_collection": listing})
        m = re.match(r"^/2.0/(folders|files)/([^/]+)(/items|/content)?$", path)
        if not m or m.group(2) not in s.nodes:
            return self.reply(404, {"type": "error", "status": 404})
        n = s.nodes[m.group(2)]
        if m.group(3) == "/content":
            return self.reply_file(n.data_path)
        if m.group(3) == "/items":
            kids = s.children(n.id)
            off, lim = int(q.get("offset", 0)), int(q.get("limit", 100))
            return self.reply(200, {"total_count": len(kids), "offset": off, "limit": lim,
                                    "entries": [self.bitem(c) for c in kids[off:off + lim]]})
        if verb == "DELETE":
            if m.group(1) == "files" and self.headers.get("If-Match") != n.etag:
                return self.reply(412, {"type": "error", "status": 412})
            if m.group(1) == "folders" and q.get("recursive") != "true" and s.children(n.id):
                return self.reply(400, {"type": "error", "status": 400})
            s.remove(n)
            return self.no_content()
        r = self.bitem(n)
        if n.is_dir:
            kids = s.children(n.id)
            r["item_collection"] = {"total_count": len(kids), "entries": [self.bitem(c) for c in kids[:100]],
                                    "offset": 0, "limit": 100}
        self.reply(200, r)


class Server(ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        # A client that went away (a cancelled transfer, a refused certificate) is no news.
        if not isinstance(sys.exc_info()[1], (OSError, ssl.SSLError)):
            super().handle_error(request, client_address)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cert", required=True)
    ap.add_argument("--key", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--record", required=True)
    a = ap.parse_args()
    srv = Server(("127.0.0.1", 0), Handler)
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(a.cert, a.key)
    srv.socket = ctx.wrap_socket(srv.socket, server_side=True)
    srv.work = a.work
    srv.record = a.record
    files = os.path.join(a.work, "files")
    os.makedirs(files, exist_ok=True)
    srv.stores = {"dropbox": Store("", files), "gdrive": Store("root", files),
                  "skydrive": Store("folder.root", files), "box": Store("0", files)}
    srv.dropbox = {"request": {}, "access": {}}
    srv.canned = {}
    srv.failing = []
    srv.stalling = []
    print(srv.server_address[1], flush=True)
    srv.serve_forever()


if __name__ == "__main__":
    main()
