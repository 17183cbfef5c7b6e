#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Soak run of the live station: hours of simulated flights through
`sondalis-cli listen --stdin`, faster than real time, with every output on.

The sonde family is a setting of the session (bM12, bImet, bM20 in the
configuration, read when listening starts), so the run is a chain of
segments, one listen process per segment, the families taking turns
(M10, M12, iMet, M20, M10, ...). A segment is several flights of its family
back to back (each its own serial, start time and place), fed as one stream
of PCM on standard input; the last seconds of the stream go at real-time pace,
as a sonde's last frames would, so the last uploads are not skipped for being
too close together.

Outputs on in every segment: NMEA sentences on a serial line (a socat pty
pair, read here at the other end), the NMEA record file, the message-list
file, the site files uploaded to a pyftpdlib server after every frame.

Checked after every segment:
  - every frame the simulator sent was decoded, in order, with its time and
    position: the record file's $GPGGA sentences against the simulator's JSON,
    the serial line carrying the same sentences, the good-frame count;
  - the files are whole: sentences with good checksums, markers.xml
    well-formed, no upload the server got truncated;
  - the server's files are the station's last ones: js/rs.txt and
    js/markers.xml equal the local rs.txt and markers.xml, markers.xml holds
    one marker per decoded frame in order, and together they reach the last
    decoded frame;
  - resident memory (VmRSS, sampled every few seconds) stays flat once the
    segment has warmed up: the growth stays under a bound plus what the
    marker list itself must hold.
The memory curve goes to soak-memoire.csv in the work folder and, thinned, to
the output. Exit status 0 when every check passed.
"""
import argparse
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import xml.etree.ElementTree as ET

ICI = os.path.dirname(os.path.abspath(__file__))
SERVEUR_FTP = os.path.join(ICI, "..", "integration", "serveur_ftp.py")
MOT_DE_PASSE = "Mdp-soak"

# One row per family: the configuration lines that select it, the sample rate
# of its segments (two of each, so both rates the station meets are soaked) and
# how the simulator gives each flight its own serial.
FAMILLES = [
    ("m10", "", 48000, lambda k: ["--serial", "%010X" % (0x1C10000000 + 7 * k)]),
    ("m12", "bM12=1\r\n", 44100, lambda k: []),
    ("imet", "bImet=1\r\n", 48000, lambda k: ["--serial", "S%04d" % (k % 10000)]),
    ("m20", "bM20=1\r\n", 44100, lambda k: ["--serial", "0x%06X" % (0x39F52C + k)]),
]

PHRASE = re.compile(r"^\$(GP[A-Z]{3}),(.*)\*([0-9A-F]{2})$")


def somme_nmea(corps):
    x = 0
    for c in corps.encode():
        x ^= c
    return "%02X" % x


def lignes(texte):
    return [l.rstrip("\r") for l in texte.split("\n") if l.rstrip("\r")]


def lire(chemin, mode="r"):
    with open(chemin, mode) as f:
        return f.read()


def degres(valeur, hemisphere):
    """ddmm.mmmm and N/S/E/W as signed degrees."""
    point = valeur.index(".")
    d = float(valeur[:point - 2]) + float(valeur[point - 2:]) / 60.0
    return -d if hemisphere in ("S", "W") else d


class Echecs:
    def __init__(self):
        self.liste = []

    def verifier(self, condition, texte):
        if not condition:
            self.liste.append(texte)
            print("ECHEC: " + texte, flush=True)
        return condition


class LecteurPty(threading.Thread):
    """The mapping program at the far end of the serial line: gathers bytes."""

    def __init__(self, chemin):
        super().__init__(daemon=True)
        self.fd = os.open(chemin, os.O_RDONLY | os.O_NOCTTY | os.O_NONBLOCK)
        self.recu = bytearray()
        self.arret = threading.Event()
        self.verrou = threading.Lock()

    def run(self):
        import select
        while True:
            r, _, _ = select.select([self.fd], [], [], 0.1)
            if r:
                try:
                    b = os.read(self.fd, 65536)
                except BlockingIOError:
                    b = b""
                with self.verrou:
                    self.recu += b
            elif self.arret.is_set():
                break

    def prendre(self):
        """What came since the last call."""
        with self.verrou:
            b = bytes(self.recu)
            self.recu.clear()
        return b

    def fermer(self):
        self.arret.set()
        self.join()
        os.close(self.fd)


class Memoire(threading.Thread):
    """VmRSS of a process every pas seconds, with the simulated time fed so far."""

    def __init__(self, pid, pas, alimente, courbe, segment, famille, t0):
        super().__init__(daemon=True)
        self.pid, self.pas, self.alimente = pid, pas, alimente
        self.courbe, self.segment, self.famille, self.t0 = courbe, segment, famille, t0
        self.arret = threading.Event()
        self.points = []  # (wall s, simulated s, kB)

    def releve(self):
        try:
            for l in lire("/proc/%d/status" % self.pid).splitlines():
                if l.startswith("VmRSS:"):
                    return int(l.split()[1])
        except OSError:
            pass
        return None

    def run(self):
        while not self.arret.wait(self.pas):
            kb = self.releve()
            if kb is None:
                break
            p = (time.monotonic() - self.t0, self.alimente(), kb)
            self.points.append(p)
            self.courbe.write("%.1f,%d,%s,%.0f,%d\n" % (p[0], self.segment, self.famille, p[1], kb))
            self.courbe.flush()


def synthetiser(cli, famille, rate, dossier, k, trames, serie, snr=40):
    """One flight (a WAV file and its frames as JSON); k numbers it in the run."""
    wav = os.path.join(dossier, "vol%d.wav" % k)
    js = os.path.join(dossier, "vol%d.json" % k)
    jour, heure, minute = k % 7, (3 * k) % 24, (17 * k) % 60
    args = [cli, "synth", famille, "-o", wav, "--frames-json", js, "--frames", str(trames),
            "--rate", str(rate), "--snr", "%g" % snr, "--seed", str(k + 1), "--delay", "2",
            "--gps-time", "%d:%02d:%02d:05" % (jour, heure, minute),
            "--lat", "%.4f" % (43.5 + (k % 9) * 0.37 - 50 * (k % 4 == 3)),
            "--lon", "%.4f" % (1.25 + (k % 11) * 0.53 - 8 * (k % 2)),
            "--alt", str(300 + 150 * (k % 5)), "--climb", "%.1f" % (4 + (k % 3)),
            "--east", "%.1f" % (6 - (k % 5) * 3), "--north", "%.1f" % ((k % 4) * 2 - 3)] + serie(k)
    r = subprocess.run(args, capture_output=True, text=True)
    if r.returncode != 0:
        raise RuntimeError("synth %s: %s" % (famille, r.stdout + r.stderr))
    verite = [json.loads(l) for l in lire(js).splitlines() if l.startswith("{")]
    if len(verite) != trames:
        raise RuntimeError("synth %s: %d frames in the JSON, %d asked" % (famille, len(verite), trames))
    return wav, verite


def echantillons(wav):
    """The PCM bytes of a WAV file (after its data chunk header)."""
    with open(wav, "rb") as f:
        tete = f.read(4096)
    p = tete.index(b"data")
    return p + 8, os.path.getsize(wav) - p - 8


class Alimentation(threading.Thread):
    """Writes the flights' samples to listen's standard input: as fast as it
    takes them, the last fin_s seconds at real-time pace; then closes it."""

    def __init__(self, entree, vols, rate, fin_s):
        super().__init__(daemon=True)
        self.entree, self.vols, self.rate, self.fin_s = entree, vols, rate, fin_s
        self.octets = 0
        self.erreur = None

    def secondes(self):
        return self.octets / 2.0 / self.rate

    def run(self):
        total = sum(echantillons(w)[1] for w in self.vols)
        rythme = total - int(self.fin_s * self.rate) * 2
        debut_rythme = None
        try:
            for wav in self.vols:
                debut, n = echantillons(wav)
                with open(wav, "rb") as f:
                    f.seek(debut)
                    while n > 0:
                        if self.octets >= rythme:
                            morceau = self.rate // 10 * 2
                            if debut_rythme is None:
                                debut_rythme = (time.monotonic(), self.octets)
                            cible = debut_rythme[0] + (self.octets - debut_rythme[1]) / 2.0 / self.rate
                            attente = cible - time.monotonic()
                            if attente > 0:
                                time.sleep(attente)
                        else:
                            morceau = min(1 << 16, rythme - self.octets)
                        b = f.read(min(morceau, n))
                        if not b:
                            break
                        self.entree.write(b)
                        self.entree.flush()
                        n -= len(b)
                        self.octets += len(b)
        except (BrokenPipeError, OSError) as e:
            self.erreur = str(e)
        finally:
            try:
                self.entree.close()
            except OSError:
                pass


def demarrer_ftp(racine, archive):
    os.makedirs(os.path.join(racine, "js"), exist_ok=True)
    os.makedirs(archive, exist_ok=True)
    p = subprocess.Popen(["/usr/bin/python3", SERVEUR_FTP, "--root", racine, "--archive", archive,
                          "--password", MOT_DE_PASSE, "--journal"],
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    fin = time.monotonic() + 20
    while not os.path.exists(os.path.join(archive, "port")):
        if time.monotonic() > fin or p.poll() is not None:
            raise RuntimeError("the FTP server did not start")
        time.sleep(0.05)
    return p, int(lire(os.path.join(archive, "port")))


def demarrer_pty(dossier):
    a, b = os.path.join(dossier, "ttyA"), os.path.join(dossier, "ttyB")
    p = subprocess.Popen(["socat", "-d", "-d", "pty,raw,echo=0,link=" + a, "pty,raw,echo=0,link=" + b],
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    fin = time.monotonic() + 5
    while not (os.path.lexists(a) and os.path.lexists(b)):
        if time.monotonic() > fin or p.poll() is not None:
            raise RuntimeError("socat did not make the pty pair")
        time.sleep(0.02)
    return p, a, b


def markers(texte, echecs, nom):
    """The marker elements of a markers.xml, None when it is not well-formed."""
    try:
        racine = ET.fromstring(texte)
    except ET.ParseError as e:
        echecs.verifier(False, "%s is not well-formed XML: %s" % (nom, e))
        return None
    echecs.verifier(racine.tag == "markers", "%s: root <%s>" % (nom, racine.tag))
    return [m.attrib for m in racine]


def heure_de(v):
    return "%02d%02d%02d" % (v["hour"], v["minute"], v["second"])


def verifier_segment(s, dossier, racine_ftp, journal_avant, echecs, pty_texte, erreurs, code):
    """Every check of one segment; returns the number of frames decoded."""
    nom = "segment %d (%s)" % (s["numero"], s["famille"])
    verite = s["verite"]
    n = len(verite)
    echecs.verifier(code == 0, "%s: listen ended with status %s: %s" % (nom, code, erreurs[-2000:]))

    # The NMEA record: whole sentences, one $GPGGA per frame, in order.
    record = lire(os.path.join(dossier, "nmea.txt"), "rb").decode("ascii", "replace")
    echecs.verifier(record.endswith("\n"), "%s: nmea.txt does not end with a line end" % nom)
    gga = []
    for l in lignes(record):
        m = PHRASE.match(l)
        if not echecs.verifier(m is not None and somme_nmea(l[1:l.index("*")]) == m.group(3),
                               "%s: bad sentence in nmea.txt: %r" % (nom, l)):
            continue
        if m.group(1) == "GPGGA":
            gga.append(m.group(2).split(","))
    echecs.verifier(len(gga) == n, "%s: %d frames sent, %d $GPGGA recorded" % (nom, n, len(gga)))
    ecarts = 0
    decalage = None  # the altitude of a sentence is above the geoid: a near-constant offset within a flight
    for k, (g, v) in enumerate(zip(gga, verite)):
        lat, lon = degres(g[1], g[2]), degres(g[3], g[4])
        if v["frame"] == 0 or decalage is None:
            decalage = float(g[8]) - v["alt"]
        bon = (g[0][:6] == heure_de(v) and abs(lat - v["lat"]) < 2e-5 and abs(lon - v["lon"]) < 2e-5
               and abs(float(g[8]) - v["alt"] - decalage) < 3)
        if not bon:
            ecarts += 1
            if ecarts <= 5:
                echecs.verifier(False, "%s: frame %d sent %s %.5f %.5f %.1f, recorded %s" %
                                (nom, k, heure_de(v), v["lat"], v["lon"], v["alt"], ",".join(g[:9])))

    # The serial line carried the very sentences recorded, in order; between
    # them only the forced repeats of the last position (no frame for the
    # forcing time-out, at the end of a flight).
    attendues = lignes(record)
    i, derniere, forcees = 0, None, 0
    for l in lignes(pty_texte):
        if i < len(attendues) and l == attendues[i]:
            i += 1
            derniere = l
            continue
        m = PHRASE.match(l)
        forcee = (m is not None and derniere is not None and m.group(1) == "GPGGA"
                  and somme_nmea(l[1:l.index("*")]) == m.group(3) and l.split(",")[2:6] == derniere.split(",")[2:6])
        if not echecs.verifier(forcee, "%s: unexpected on the serial line after %d sentences: %r" % (nom, i, l)):
            break
        forcees += 1
    echecs.verifier(i == len(attendues), "%s: %d of the %d recorded sentences came on the serial line" %
                    (nom, i, len(attendues)))
    s["forcees"] = forcees

    # The good-frame count of the last status line.
    m = re.findall(r"\| trames (\d+)", erreurs)
    echecs.verifier(m and int(m[-1]) == n, "%s: status line counts %s good frames, %d sent" % (nom, m[-1] if m else None, n))

    # The message list: a file, whole, with a line per frame at least.
    listes = [f for f in os.listdir(dossier) if f.startswith("liste")]
    if echecs.verifier(len(listes) == 1, "%s: message-list files %s" % (nom, listes)):
        liste = lire(os.path.join(dossier, listes[0]), "rb")
        echecs.verifier(liste.endswith(b"\n") and liste.count(b"\n") >= n,
                        "%s: message list of %d lines for %d frames" % (nom, liste.count(b"\n"), n))

    # Site files: the server holds the station's last ones, whole.
    local_mk = lire(os.path.join(dossier, "markers.xml"), "rb").decode("latin-1")
    local_rs = lire(os.path.join(dossier, "rs.txt"), "rb").decode("latin-1")
    serveur_mk = lire(os.path.join(racine_ftp, "js", "markers.xml"), "rb").decode("latin-1")
    serveur_rs = lire(os.path.join(racine_ftp, "js", "rs.txt"), "rb").decode("latin-1")
    echecs.verifier(serveur_mk == local_mk, "%s: server markers.xml (%d bytes) differs from the station's (%d)" %
                    (nom, len(serveur_mk), len(local_mk)))
    echecs.verifier(serveur_rs == local_rs, "%s: server rs.txt %r differs from the station's %r" % (nom, serveur_rs, local_rs))
    mk = markers(local_mk, echecs, nom + " markers.xml") or []
    for k, (a, v) in enumerate(zip(mk, verite)):
        h = [int(x) for x in a.get("heure", "-1:-1:-1").split(":")]
        if not (h == [v["hour"], v["minute"], v["second"]] and abs(float(a["lat"]) - v["lat"]) < 2e-5
                and abs(float(a["lng"]) - v["lon"]) < 2e-5):
            echecs.verifier(False, "%s: marker %d %r, frame sent %r" % (nom, k, a, v))
            break
    echecs.verifier(len(mk) in (n - 1, n), "%s: markers.xml holds %d markers, %d frames decoded" % (nom, len(mk), n))
    rs = lignes(local_rs)
    dernier = verite[-1]
    rs_dernier = (len(rs) >= 4 and rs[1] == "%dh%dmn%d" % (dernier["hour"], dernier["minute"], dernier["second"])
                  and abs(float(rs[2]) - dernier["lat"]) < 2e-5 and abs(float(rs[3]) - dernier["lon"]) < 2e-5)
    echecs.verifier(len(mk) == n or rs_dernier,
                    "%s: the server has not the last frame (%d markers of %d, rs.txt %r)" % (nom, len(mk), n, rs))
    journal = lignes(lire(os.path.join(s["archive"], "journal.txt")))[journal_avant:]
    incomplets = [l for l in journal if " ok " not in l]
    echecs.verifier(not incomplets, "%s: uploads not whole: %s" % (nom, incomplets[:5]))
    s["envois"] = len(journal)
    site = lire(os.path.join(dossier, "site.log"), "rb").decode("latin-1") if os.path.exists(
        os.path.join(dossier, "site.log")) else ""
    erreurs_ftp = [l for l in lignes(site) if "FtpClientError" in l and "not ready" not in l]
    echecs.verifier(not erreurs_ftp, "%s: FTP errors: %s" % (nom, erreurs_ftp[:5]))
    s["sautes"] = sum(1 for l in lignes(site) if "not ready" in l)
    return len(gga)


def verifier_memoire(s, points, echecs, marge_kb):
    """Flat after warm-up: the last samples exceed the warm-up level by at
    most marge_kb plus the marker list's own bytes."""
    nom = "segment %d (%s)" % (s["numero"], s["famille"])
    if not echecs.verifier(len(points) >= 4, "%s: %d memory samples only" % (nom, len(points))):
        return
    chauffe = points[max(1, len(points) // 5)]
    pic = max(p[2] for p in points[len(points) // 5:])
    # The track grows with the flight: a marker line is kept in the list (about
    # 200 bytes with its string), and while markers.xml is rewritten and sent
    # its text exists a few times over (the lines written, the file read back,
    # the upload's copy, a refused upload kept for the stop): 1 kB a marker at
    # the peak. Anything else that grows is a leak.
    permis = marge_kb + s["n"]
    s["rss"] = (points[0][2], chauffe[2], points[-1][2], pic)
    echecs.verifier(pic - chauffe[2] <= permis, "%s: resident memory grew from %d kB (after warm-up) to %d kB, more than %d kB" %
                    (nom, chauffe[2], pic, permis))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--cli", required=True, help="sondalis-cli")
    ap.add_argument("--hours", type=float, default=0.5, help="simulated hours in all (default 0.5)")
    ap.add_argument("--flight-minutes", type=float, default=10, help="simulated minutes per flight (default 10)")
    ap.add_argument("--flights", type=int, default=2, help="flights per segment (default 2)")
    ap.add_argument("--snr", type=float, default=40, help="signal-to-noise ratio of the flights, dB (default 40: clean)")
    ap.add_argument("--tail", type=float, default=4, help="real-time seconds at the end of a segment (default 4)")
    ap.add_argument("--memory-step", type=float, default=1, help="seconds between two VmRSS samples (default 1)")
    ap.add_argument("--memory-margin", type=int, default=4096,
                    help="kB of growth allowed after warm-up besides the track's own (default 4096)")
    ap.add_argument("--dir", help="work folder (default: a new one in /tmp, removed when all passed)")
    ap.add_argument("--keep", action="store_true", help="keep the work folder")
    a = ap.parse_args()

    travail = a.dir or tempfile.mkdtemp(prefix="sondalis-soak.")
    os.makedirs(travail, exist_ok=True)
    a.cli = os.path.abspath(a.cli)
    echecs = Echecs()
    trames_vol = max(5, int(a.flight_minutes * 60))
    if trames_vol % 2 == 0:
        trames_vol += 1
    par_segment = trames_vol * a.flights
    nb_segments = max(len(FAMILLES), int(round(a.hours * 3600 / par_segment)))
    print("soak: %d segments of %d flights of %d frames (%.2f simulated hours), work folder %s" %
          (nb_segments, a.flights, trames_vol, nb_segments * par_segment / 3600.0, travail), flush=True)

    services = []
    courbe = open(os.path.join(travail, "soak-memoire.csv"), "w")
    courbe.write("wall_s,segment,family,simulated_s,vmrss_kb\n")
    bilan = []
    t0 = time.monotonic()
    try:
        ftp, port = demarrer_ftp(os.path.join(travail, "serveur"), os.path.join(travail, "recus"))
        services.append(ftp)
        socat, tty_a, tty_b = demarrer_pty(travail)
        services.append(socat)
        pty = LecteurPty(tty_b)
        pty.start()
        vol = 0
        for numero in range(nb_segments):
            famille, ini, rate, serie = FAMILLES[numero % len(FAMILLES)]
            dossier = os.path.join(travail, "seg%02d-%s" % (numero, famille))
            os.makedirs(dossier)
            vols, verite = [], []
            for _ in range(a.flights):
                wav, v = synthetiser(a.cli, famille, rate, dossier, vol, trames_vol, serie, a.snr)
                vols.append(wav)
                verite += v
                vol += 1
            with open(os.path.join(dossier, "Sondalis.ina"), "w", newline="") as f:
                f.write("[Option]\r\nbHeureGPS_PC=1\r\n" + ini +
                        "EnregistrementNmea=1\r\nFichTrameDest=%s/nmea.txt\r\n" % dossier +
                        "NomFichierListMsg=%s/liste\r\nNomFichierMsgSite=%s/site.log\r\n" % (dossier, dossier) +
                        "ComPort=%s\r\nEmissionNmeaCom=1\r\n" % tty_a +
                        "HostName=127.0.0.1:%d\r\nUserName=sonde\r\nPassWord=%s\r\nFtpPassif=1\r\n" % (port, MOT_DE_PASSE) +
                        "TpEmissionSite=0\r\nCptMarkers=1\r\nCptFichierMarkers=2\r\n")
            s = {"numero": numero, "famille": famille, "verite": verite, "n": len(verite),
                 "archive": os.path.join(travail, "recus")}
            journal = os.path.join(s["archive"], "journal.txt")
            journal_avant = len(lignes(lire(journal))) if os.path.exists(journal) else 0
            pty.prendre()
            debut = time.monotonic()
            with open(os.path.join(dossier, "out.txt"), "wb") as out, open(os.path.join(dossier, "err.txt"), "wb") as err:
                p = subprocess.Popen([a.cli, "listen", "--stdin", "--rate", str(rate), "--config", "Sondalis.ina",
                                      "--publish", "--status", "2"], cwd=dossier, stdin=subprocess.PIPE,
                                     stdout=out, stderr=err)
                alim = Alimentation(p.stdin, vols, rate, a.tail)
                mem = Memoire(p.pid, a.memory_step, alim.secondes, courbe, numero, famille, t0)
                mem.start()
                alim.start()
                try:
                    code = p.wait(timeout=max(600.0, 3 * len(verite)))
                except subprocess.TimeoutExpired:
                    p.kill()
                    code = p.wait()
                mem.arret.set()
                mem.join()
                alim.join()
            time.sleep(0.5)
            pty_texte = pty.prendre().decode("ascii", "replace")
            with open(os.path.join(dossier, "serie.txt"), "w") as f:
                f.write(pty_texte)
            duree = time.monotonic() - debut
            n = verifier_segment(s, dossier, os.path.join(travail, "serveur"), journal_avant, echecs, pty_texte,
                                 lire(os.path.join(dossier, "err.txt"), "rb").decode("latin-1"), code)
            verifier_memoire(s, mem.points, echecs, a.memory_margin)
            rss = s.get("rss", (0, 0, 0, 0))
            bilan.append((numero, famille, rate, len(verite), n, alim.secondes(), duree, s.get("envois", 0),
                          s.get("sautes", 0), rss))
            print("segment %d %-4s %d Hz: %d frames sent, %d decoded, %.0f s simulated in %.0f s (x%.0f), "
                  "%d uploads (%d skipped), VmRSS start %d kB, after warm-up %d kB, end %d kB, peak %d kB" %
                  (numero, famille, rate, len(verite), n, alim.secondes(), duree, alim.secondes() / max(duree, 1e-3),
                   s.get("envois", 0), s.get("sautes", 0), rss[0], rss[1], rss[2], rss[3]), flush=True)
            for wav in vols:
                os.remove(wav)
        pty.fermer()
    except Exception as e:  # a service or the simulator failed: a finding, not a crash of the run
        echecs.verifier(False, "run stopped: %s" % e)
    finally:
        for p in services:
            p.send_signal(signal.SIGTERM)
            p.wait()
        courbe.close()

    total_s = sum(b[5] for b in bilan)
    print("\nsoak: %.2f simulated hours, %d frames sent, %d decoded, in %.0f s wall time; %d segments" %
          (total_s / 3600.0, sum(b[3] for b in bilan), sum(b[4] for b in bilan), time.monotonic() - t0, len(bilan)))
    points = lignes(lire(os.path.join(travail, "soak-memoire.csv")))
    pas = max(1, (len(points) - 1) // 60)
    print("memory curve (%s), one sample in %d:" % (os.path.join(travail, "soak-memoire.csv"), pas))
    print(points[0])
    for l in points[1::pas]:
        print(l)
    if echecs.liste:
        print("soak: %d check(s) failed; work folder kept: %s" % (len(echecs.liste), travail))
        return 1
    print("soak: every check passed")
    if not a.dir and not a.keep:
        shutil.rmtree(travail, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
