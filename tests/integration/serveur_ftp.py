#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""FTP server for the publishing tests: pyftpdlib on 127.0.0.1.

Every upload the server receives is copied, numbered in arrival order, into
the archive folder (slashes of the remote name become '_'); an upload that
did not arrive whole is archived with INCOMPLET in its name. With --journal
(long runs) nothing is copied: each upload adds a line "N STATE NAME SIZE" to
ARCHIVE/journal.txt instead. The port the server listens on is written to
ARCHIVE/port once it listens.
"""
import argparse
import os
import shutil

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer

p = argparse.ArgumentParser()
p.add_argument("--root", required=True)
p.add_argument("--archive", required=True)
p.add_argument("--port", type=int, default=0)
p.add_argument("--user", default="sonde")
p.add_argument("--password", default="secret")
p.add_argument("--sans-mot-de-passe", action="store_true",
               help="USER alone logs the user in (230), no PASS asked")
p.add_argument("--journal", action="store_true",
               help="log each upload in ARCHIVE/journal.txt instead of copying it")
p.add_argument("--idle", type=float, default=0, help="idle seconds before 421 (0: none)")
a = p.parse_args()

compte = [0]


def archiver(chemin, etat):
    compte[0] += 1
    nom = os.path.relpath(chemin, a.root).replace("/", "_")
    if a.journal:
        with open(os.path.join(a.archive, "journal.txt"), "a") as j:
            j.write("%d %s %s %d\n" % (compte[0], etat or "ok", nom, os.path.getsize(chemin)))
        return
    shutil.copyfile(chemin, os.path.join(a.archive, "%04d%s_%s" % (compte[0], etat, nom)))


class Handler(FTPHandler):
    def ftp_USER(self, line):
        if a.sans_mot_de_passe and not self.authenticated and line == a.user:
            self.username = line
            self.handle_auth_success(self.authorizer.get_home_dir(line), "", "Login successful.")
            return
        FTPHandler.ftp_USER(self, line)

    def on_file_received(self, file):
        archiver(file, "")

    def on_incomplete_file_received(self, file):
        archiver(file, "INCOMPLET")


auth = DummyAuthorizer()
auth.add_user(a.user, a.password, a.root, perm="elradfmwMT")
Handler.authorizer = auth
Handler.passive_ports = range(30100, 30300)
Handler.permit_foreign_addresses = False
if a.idle > 0:
    Handler.timeout = a.idle
server = FTPServer(("127.0.0.1", a.port), Handler)
port = server.socket.getsockname()[1]
with open(os.path.join(a.archive, "port.tmp"), "w") as f:
    f.write(str(port))
os.rename(os.path.join(a.archive, "port.tmp"), os.path.join(a.archive, "port"))
server.serve_forever()
