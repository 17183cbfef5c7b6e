#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""FTP server for the publishing tests: pyftpdlib on 127.0.0.1.

Every upload the server receives is copied, numbered in arrival order, into
the archive folder (slashes of the remote name become '_'); an upload that
did not arrive whole is archived with INCOMPLET in its name. With --journal
(long runs) nothing is copied: each upload adds a line "N STATE NAME SIZE" to
ARCHIVE/journal.txt instead. The port the server listens on is written to
ARCHIVE/port once it listens.

With --panne FILE, the server misbehaves as the first word of that file says,
read afresh at each event (no file or an empty one: it behaves):
  coupe-controle  an upload's first data bytes make it drop the control connection (no reply)
  coupe-donnees   an upload's first data bytes make it drop the data connection, then 426
  421             STOR is answered 421 and the control connection closed
  muet            accepts connections and never answers again (no greeting, no reply)
  gel-donnees     an upload's first data bytes are the last it reads: no reply ever comes
"""
import argparse
import os
import shutil

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import DTPHandler, FTPHandler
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
p.add_argument("--panne", default="", help="file naming the fault to show (see above)")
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


def panne():
    if not a.panne:
        return ""
    try:
        with open(a.panne) as f:
            mots = f.read().split()
    except OSError:
        return ""
    return mots[0] if mots else ""


class Donnees(DTPHandler):
    def handle_read(self):
        mode = panne() if self.receive else ""
        if mode == "gel-donnees":
            # What came stays unread, and the transfer never ends.
            self.receive = False
            return
        DTPHandler.handle_read(self)
        if mode == "coupe-controle":
            self.cmd_channel.close()
        elif mode == "coupe-donnees":
            self.transfer_finished = False
            self._resp = ("426 Connection closed; transfer aborted.", lambda *x: None)
            self.close()

    handle_read_event = handle_read  # the event loop calls this name


class Handler(FTPHandler):
    dtp_handler = Donnees
    muet = False

    def handle(self):
        if panne() == "muet":
            self.muet = True
            return
        FTPHandler.handle(self)

    def found_terminator(self):
        if self.muet or panne() == "muet":
            self.muet = True
            self._in_buffer = []
            self._in_buffer_len = 0
            return
        FTPHandler.found_terminator(self)

    def pre_process_command(self, line, cmd, arg):
        if cmd == "STOR" and panne() == "421":
            self.respond("421 Service not available, closing control connection.")
            self.close_when_done()
            return
        FTPHandler.pre_process_command(self, line, cmd, arg)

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
