// SPDX-License-Identifier: GPL-3.0-or-later
#include "publish/TraceExport.h"

#include <cstdint>
#include <cstdio>
#include <fstream>

namespace sondalis {

namespace {

// Only the five characters XML reserves; control characters are dropped
// (a serial read from a damaged frame must not break the document).
std::string Xml(const std::string& s) {
    std::string r;
    for (unsigned char c : s) {
        switch (c) {
            case '&': r += "&amp;"; break;
            case '<': r += "&lt;"; break;
            case '>': r += "&gt;"; break;
            case '"': r += "&quot;"; break;
            case '\'': r += "&apos;"; break;
            default:
                // Bytes from 0x20 up pass unchanged, so UTF-8 sequences survive. Below that only
                // tab is kept, so CR and LF are dropped as well.
                if (c >= 0x20 || c == '\t') r += static_cast<char>(c);
        }
    }
    return r;
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
std::int64_t JoursCivils(int y, int m, int d) {
    // Counts days in a year that starts on 1 March, so the leap day falls last and month lengths
    // follow a fixed pattern; January and February belong to the year before. Traced for
    // 1970-01-01: y becomes 1969, era 4, yoe 369, doy 306, doe 135080, and 4*146097 + 135080 -
    // 719468 gives 0.
    y -= m <= 2;
    // Integer division truncates toward zero, so negative years are shifted by 399 to get the
    // floor of y/400.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = static_cast<int>(y - era * 400);
    const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// Reverses JoursCivils: day 0 gives era 4, doe 135080, yoe 369, doy 306, mp 10, and so 1970-01-01.
void DateCivile(std::int64_t z, int& y, int& m, int& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int doe = static_cast<int>(z - era * 146097);
    const int yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = static_cast<int>(yoe + era * 400) + (m <= 2);
}

// ISO 8601 UTC stamps of the points, in order.
std::vector<std::string> Horodatages(const std::vector<PointVol>& points, const MetaTrace& meta) {
    std::vector<std::string> r;
    r.reserve(points.size());
    // The date in meta is taken as the local date of the first point. Later dates follow only from
    // the seconds-of-day rolling over.
    std::int64_t jour = JoursCivils(meta.annee, meta.mois, meta.jour);
    std::int32_t precedente = -1;
    for (const PointVol& p : points) {
        const std::int32_t s = p.secondeJour;
        // A drop of more than 12 hours from the previous point means midnight passed: 86390
        // followed by 5 moves to the next day. A smaller backward step keeps the same day.
        if (precedente >= 0 && precedente - s > 43200) ++jour;
        precedente = s;
        // Local time minus the hour offset gives UTC. With offsetHeure 2, a local 01:00 on day 0
        // gives utc -3600.
        const std::int64_t utc = jour * 86400 + s - static_cast<std::int64_t>(meta.offsetHeure) * 3600;
        std::int64_t j = utc / 86400, sec = utc % 86400;
        // The remainder takes the sign of utc, so a negative value is moved into the previous day:
        // -3600 becomes day -1 at 82800 s, giving 1969-12-31T23:00:00Z.
        if (sec < 0) { sec += 86400; --j; }
        int y, m, d;
        DateCivile(j, y, m, d);
        char buf[64];
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02dZ", y, m, d, static_cast<int>(sec / 3600),
                      static_cast<int>(sec / 60 % 60), static_cast<int>(sec % 60));
        r.emplace_back(buf);
    }
    return r;
}

// A missing type falls back to "Sonde", and the serial, when there is one, follows after a space.
std::string Nom(const MetaTrace& meta) {
    std::string n = meta.typeSonde.empty() ? "Sonde" : meta.typeSonde;
    if (!meta.numSerie.empty()) n += " " + meta.numSerie;
    return n;
}

}  // namespace

std::string TraceGpx(const std::vector<PointVol>& points, const MetaTrace& meta) {
    const std::vector<std::string> t = Horodatages(points, meta);
    const std::string nom = Xml(Nom(meta));
    std::string r =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<gpx version=\"1.1\" creator=\"Sondalis\" xmlns=\"http://www.topografix.com/GPX/1/1\" "
        "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
        "xsi:schemaLocation=\"http://www.topografix.com/GPX/1/1 http://www.topografix.com/GPX/1/1/gpx.xsd\">\n"
        "  <metadata>\n    <name>" + nom + "</name>\n"
        "    <desc>type=" + Xml(meta.typeSonde) + " serial=" + Xml(meta.numSerie) + "</desc>\n";
    // The metadata time is the first point's stamp and is left out when there are no points.
    if (!t.empty()) r += "    <time>" + t.front() + "</time>\n";
    r += "  </metadata>\n  <trk>\n    <name>" + nom + "</name>\n    <type>" + Xml(meta.typeSonde) +
         "</type>\n    <trkseg>\n";
    char buf[160];
    for (std::size_t i = 0; i < points.size(); ++i) {
        const PointVol& p = points[i];
        std::snprintf(buf, sizeof buf, "      <trkpt lat=\"%.7f\" lon=\"%.7f\"><ele>%.1f</ele><time>%s</time></trkpt>\n",
                      p.lat, p.lon, p.alt, t[i].c_str());
        r += buf;
    }
    r += "    </trkseg>\n  </trk>\n</gpx>\n";
    return r;
}

std::string TraceKml(const std::vector<PointVol>& points, const MetaTrace& meta) {
    const std::vector<std::string> t = Horodatages(points, meta);
    const std::string nom = Xml(Nom(meta));
    std::string r =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<kml xmlns=\"http://www.opengis.net/kml/2.2\">\n  <Document>\n    <name>" + nom + "</name>\n"
        "    <ExtendedData>\n      <Data name=\"type\"><value>" + Xml(meta.typeSonde) + "</value></Data>\n"
        "      <Data name=\"serial\"><value>" + Xml(meta.numSerie) + "</value></Data>\n    </ExtendedData>\n"
        "    <Placemark>\n      <name>" + nom + "</name>\n      <LineString>\n"
        "        <altitudeMode>absolute</altitudeMode>\n        <coordinates>\n";
    char buf[96];
    for (const PointVol& p : points) {
        // KML lists longitude before latitude, the reverse of the GPX attributes, and absolute
        // altitude mode reads ele as height above sea level.
        std::snprintf(buf, sizeof buf, "          %.7f,%.7f,%.1f\n", p.lon, p.lat, p.alt);
        r += buf;
    }
    r += "        </coordinates>\n      </LineString>\n    </Placemark>\n";
    // One timed point per fix as well, so a reader that keeps points (not
    // lines) gets every fix with its time.
    r += "    <Folder>\n      <name>Points</name>\n";
    for (std::size_t i = 0; i < points.size(); ++i) {
        const PointVol& p = points[i];
        std::snprintf(buf, sizeof buf, "%.7f,%.7f,%.1f", p.lon, p.lat, p.alt);
        r += "      <Placemark><TimeStamp><when>" + t[i] + "</when></TimeStamp><Point><altitudeMode>absolute</altitudeMode><coordinates>" +
             buf + "</coordinates></Point></Placemark>\n";
    }
    r += "    </Folder>\n  </Document>\n</kml>\n";
    return r;
}

bool EcrireTrace(const std::string& path, const std::string& text) {
    // The text goes whole to a sibling .tmp file. Only when writing succeeded is it renamed onto
    // path, and on any failure the .tmp is removed and path is left as it was.
    const std::string tmp = path + ".tmp";
    {
        std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
        if (!f) return false;
        f.write(text.data(), static_cast<std::streamsize>(text.size()));
        // The flush makes buffered write errors show in the stream state before the check. The
        // block then closes the file before the rename.
        f.flush();
        if (!f) {
            std::remove(tmp.c_str());
            return false;
        }
    }
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        std::remove(tmp.c_str());
        return false;
    }
    return true;
}

}  // namespace sondalis
