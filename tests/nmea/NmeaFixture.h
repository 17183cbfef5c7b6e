// SPDX-License-Identifier: GPL-3.0-or-later
// A station with a serial port and a network output that only record what
// they are asked, and a view that answers dialogs from a script.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "app/Station.h"

namespace sondalis::test {

// Serial port with no real I/O: it logs each open attempt as "name@rate", counts closes and keeps
// what is written; refuse makes Open fail with the text "refuse".
class FauxPortSerie final : public SerialPort {
public:
    bool Open(const std::string& name, std::int32_t bitRate, std::string& error) override {
        // The attempt is logged before the refusal check, so refused opens still count when a test
        // checks retries.
        ouvertures.push_back(name + "@" + std::to_string(bitRate));
        if (refuse) {
            error = "refuse";
            return false;
        }
        ouvert = true;
        return true;
    }
    void Close() override {
        ouvert = false;
        ++fermetures;
    }
    bool IsOpen() const override { return ouvert; }
    void Write(std::string_view bytes) override {
        // Bytes written while closed are dropped, so ecrit only holds what reached an open port.
        if (ouvert) ecrit += bytes;
    }
    // Tests push received bytes and port losses through this listener; it stays null until the
    // station installs one.
    void SetListener(SerialPortListener* l) override { listener = l; }

    bool ouvert = false, refuse = false;
    int fermetures = 0;
    std::vector<std::string> ouvertures;
    std::string ecrit;
    SerialPortListener* listener = nullptr;
};

// Datagram output that logs each send as "address:port data"; with refuse set it logs nothing and
// fails with "refuse".
class FauxReseau final : public DatagramPort {
public:
    bool Send(const std::string& address, std::uint16_t port, std::string_view data, std::string& error) override {
        if (refuse) {
            error = "refuse";
            return false;
        }
        envois.push_back(address + ":" + std::to_string(port) + " " + std::string(data));
        return true;
    }
    bool refuse = false;
    std::vector<std::string> envois;
};

// Each dialog is logged in boites as its arguments joined with '|'; text dialogs return the next
// queued reply and Question returns oui.
class VueScriptee : public RecordingView {
public:
    std::optional<std::string> InputBox(const std::string& caption, const std::string& prompt,
                                        const std::string& value) override {
        boites.push_back(caption + "|" + prompt + "|" + value);
        return Reponse();
    }
    std::optional<std::string> SaveFileDialog(const std::string& filter, const std::string& directory,
                                              const std::string& fileName) override {
        boites.push_back(filter + "|" + directory + "|" + fileName);
        return Reponse();
    }
    bool Question(const std::string& title, const std::string& text) override {
        boites.push_back(title + "|" + text);
        return oui;
    }
    void StopDemande() override { ++stops; }
    void TitreModifie(const std::string& caption) override { titre = caption; }

    std::deque<std::optional<std::string>> reponses;  // nullopt: the user cancels
    std::vector<std::string> boites;
    bool oui = false;
    std::string titre;

private:
    // Replies are used in queue order; once the queue is empty every further text dialog acts as
    // cancelled.
    std::optional<std::string> Reponse() {
        if (reponses.empty()) return std::nullopt;
        auto r = reponses.front();
        reponses.pop_front();
        return r;
    }
};

class NmeaFixture : public ::testing::Test {
protected:
    // A fresh Station for each test, wired to the fakes before anything runs, with rs.txt and the
    // site files in a temporary directory.
    void SetUp() override {
        dir = TempDir();
        st = std::make_unique<Station>(vue, horloge);
        st->SetComPort(&port);
        st->SetReseau(&reseau);
        st->nmeaUnit.FichierRsTxt = dir + "/rs.txt";
        st->siteWeb.Dossier = dir;  // the site files too, not into the tests' working directory
    }
    NmeaUnit& unite() { return st->nmeaUnit; }
    // A position as a decoded M10 frame leaves it.
    void Position(std::uint16_t h, std::uint16_t m, std::uint16_t s) {
        // Only these fields are set; the rest of the record keeps what it held.
        TDonneesSonde& d = st->donnees;
        d.TypeSonde = "M10";
        d.Heure = h;
        d.Minute = m;
        d.Seconde = s;
        d.Lat = 45.5L;
        d.Lon = 4.25L;
        d.EstOuest = "E";
        d.Sats = 7;
        d.Alti = 1234;
    }
    // The times of the sentences written to the port, "hhmmss".
    std::vector<std::string> HeuresEcrites() const {
        // Each "$GPGGA," is followed by six time digits, and stepping past the tag moves on to the
        // next one: "...$GPGGA,123450.00,...$GPGGA,123451.00,..." gives {"123450", "123451"}.
        std::vector<std::string> heures;
        for (std::size_t p = 0; (p = port.ecrit.find("$GPGGA,", p)) != std::string::npos; p += 7)
            heures.push_back(port.ecrit.substr(p + 7, 6));
        return heures;
    }

    std::string dir;
    VueScriptee vue;
    ManualClock horloge;
    FauxPortSerie port;
    FauxReseau reseau;
    // Declared last, so it is destroyed first, while the view, clock, port and network it uses
    // still exist.
    std::unique_ptr<Station> st;
};

}  // namespace sondalis::test
