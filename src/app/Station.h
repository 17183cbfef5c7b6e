// SPDX-License-Identifier: GPL-3.0-or-later
// The station: owns every piece of state of the receiving station and runs the
// session pipeline. Audio buffers, WAV blocks, timer ticks and commands come in
// here; the view port shows what comes out.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "config/Menus.h"
#include "app/MessageList.h"
#include "config/Options.h"
#include "app/Scope.h"
#include "bridge/PontSondeMonitor.h"
#include "util/ViewPort.h"
#include "decode/DonneesSonde.h"
#include "decode/M2K2_Util.h"
#include "decode/PisteVol.h"
#include "publish/TraceExport.h"
#include "demod/DemodM10.h"
#include "demod/FrameStore.h"
#include "demod/NiveauEntree.h"
#include "demod/Session.h"
#include "families/Families.h"
#include "nmea/NmeaState.h"
#include "nmea/NmeaUnit.h"
#include "publish/SiteState.h"
#include "publish/SiteWeb.h"
#include "receiver/InterfaceFCx15.h"
#include "receiver/Scan.h"
#include "receiver/Scanning.h"
#include "util/Clock.h"
#include "util/UtilitairesGen.h"

namespace sondalis {

inline constexpr int kBlocWav = 100000;       // samples per WAV block
inline constexpr int kFinFichierWav = 48640;  // a shorter block ends the file
// Audio kept while a buffer is processed: four seconds of live sound.
inline constexpr std::size_t kEchGardesMax = 4 * 44100;
// A receiver exchange waits for events this long at a time.
inline constexpr int kAttenteEvenementsMs = 2;

// "Niveau : crête -12.0 dBFS, efficace -15.2 dBFS", with "(saturé)" or
// "(trop faible)" when the level is out of the decoders' range.
std::string LigneNiveau(const NiveauEntree& n);

class Station final : public FamilySink, public NmeaHost, public HoteSondeMonitor, public SiteHost, public HoteScanning {
public:
    // Window creation: the frame store and the state objects exist from here on.
    Station(ViewPort& view, const Clock& clock);
    Station(const Station&) = delete;
    Station& operator=(const Station&) = delete;

    // Window show: options from the configuration file, session reset at 44100 Hz.
    // The window passes ConfigFileNameFor(working directory).
    void FormShow(const std::string& configFileName);
    // Reads the configuration file and applies it (also after the options editor closes).
    void LoadOptions();
    // Writes the twenty-two saved keys back; false (and the reason on the view) when it cannot.
    bool SaveOptions();

    // Session reset shared by live listening and WAV analysis.
    void IniRecTrame(std::int32_t rate);

    // Per-sample routing: the session's family row takes the samples, a block
    // at a time. It stops after a sample that raised a stop request
    // (ArretDemande) and returns how many samples it took.
    std::int32_t DispatchEchantillons(const std::int16_t* x, std::int32_t n) { return bloc_(recepteurs_, x, n); }
    // The family row of the current session, picked at the session reset.
    const LigneFamille& FamilleSession() const { return *famille_; }

    // The capture component's buffer: size in bytes of 16-bit samples.
    void BufferAudio(const std::int16_t* samples, std::int32_t bytes);
    void TraitementBuffer(const std::int16_t* samples, std::int32_t count);

    // "Start Ecoute": before the sound input opens (log file, site session) and after.
    // False (with a line saying why) when the station is busy: nothing starts.
    bool PreparerEcoute();
    // The session runs at the input's rate (the sound card: 44100 Hz).
    void DemarrerEcoute(std::int32_t rate = 44100);
    void ArreterEcoute();
    void SetRunning(bool running);
    // Timer1 tick (100 ms).
    void Timer1Timer();
    // Timer2 tick (100 ms): the NMEA forcing.
    void Timer2Timer();
    // The serial port and the network output the front end provides (nullptr: none).
    // The serial port is shared by NMEA and the receiver.
    void SetComPort(SerialPort* port) {
        nmeaUnit.SetComPort(port);
        fcx.SetPortCom(port);
    }
    void SetReseau(DatagramPort* port) { nmeaUnit.SetReseau(port); }
    // The way to the outside decoder's document object (nullptr: none).
    void SetFournisseurSondeMonitor(FournisseurSondeMonitor* f) { sondeMonitor.SetFournisseur(f); }
    // "Start SondeMonitor": the session follows the outside decoder, without audio.
    // False (and "Activer SondeMonitor") when its object cannot be reached: nothing changes.
    bool SondeMonitorClick();
    // The FTP client of the site upload (nullptr: none); it must outlive the station.
    void SetFtp(FtpTransport* client) { siteWeb.SetTransport(client); }

    // The bit-rate box changed; false (values unchanged, reason listed) when the text is refused.
    bool Bauds1Change(const std::string& text);
    // Why the box's text cannot be the M10 bit rate; empty when it can.
    std::string RefusBauds(const std::string& text) const;
    std::string Caption() const override;
    // "Démodulation sensible": flips DemodSensible; the running session keeps
    // its mode, the next start takes the new one (a line says so).
    void BasculerDemodSensible();

    // WAV analysis of options.FichierWav; false when the file could not be analysed.
    bool AnalyseFichierWav();
    // The session's track as GPX and/or KML (an empty path: that file not
    // written); false, with a line, when there is no track or a file failed.
    bool ExporterTrace(const std::string& gpx, const std::string& kml);
    // Type, serial and the date of the track's first point for its files.
    MetaTrace MetaTraceSession() const;
    // A WAV analysis is running. It runs pending events between frames, so
    // commands can arrive meanwhile: those that would reset the session or
    // switch the family are refused until it ends (Stop still ends it).
    bool Occupe() const override { return analyseEnCours_; }

    // Frame processing.
    bool TraiterTrame() override;
    void AffichageAutomatique() override;
    void AjouterLigne(const std::string& text) override;
    void Journal(const std::string& text) { AjouterLigne(text); }
    std::string PrefixeTrame() const override;
    // NmeaHost
    void EmitSite() override;
    bool DemarrerReceptionNmea() override;
    void ArreterReceptionNmea() override;
    // HoteScanning
    void AfficherEtatRecepteur(const std::string& text) override { SetLabel(Label::LbTrame, text); }
    bool OuvrirPortRecepteur(std::int32_t bitRate) override { return nmeaUnit.OuvrirPort(bitRate); }
    // "Scanning": switches scanning and identifies the receiver when it goes on.
    void Scanning1Click();
    // "Aff Detail": the receiver exchanges traced as message lines, or not.
    void AffDetail1Click();
    // A click on a message-list line: shows the slot whose number starts it.
    void ListBox1Click(const std::string& line);

    // Site session start: statistics, message-list file, marker list.
    void StartSiteSession();
    // "Emission site": toggles publishing; switched off, the open FTP session is closed.
    void EmissionSite();
    // "Test Emission Site": a fixed position published at once.
    void TestEmissionSite();
    void ActiverTimer2() override { Timer2Actif = true; }

    void SetLabel(Label which, const std::string& text) override;
    const std::string& LabelText(Label which) const { return labels_[static_cast<std::size_t>(which)]; }

    // --- state -----------------------------------------------------------
    ViewPort& view;
    const Clock& clock;
    Options options;
    Session session;
    FrameStore trames;
    TDonneesSonde donnees;
    PisteVol piste;                      // the session's decoded fixes, one per accepted frame
    ScanState scan;
    SiteState site;
    NmeaState nmea;
    NmeaUnit nmeaUnit{NmeaContexte{*this, options, menus, nmea, donnees, site, view, clock}};
    PontSondeMonitor sondeMonitor{*this, donnees, view, clock};
    InterfaceFCx15 fcx{clock};
    ScanRecepteur scanning{scan, fcx, *this, clock};
    FieldDecoder decodeur;
    DemodM10::Config m10Config;
    DemodM10 m10;
    DemodM10Sensible m10s;               // the M10/M20 rows' path in the sensitive mode
    ImetPath imet;
    M12Path m12;
    M12Sensible m12s;                    // the M12 row's path in the sensitive mode
    ImetSensible imets;                  // the iMet row's path in the sensitive mode
    TScope scope;
    MessageList messages;
    Menus menus;
    std::vector<std::string> ExtdaNames;
    SiteWeb siteWeb{SiteContexte{*this, options, menus, site, donnees, decodeur.FreqTrame, scan.RecepteurOk,
                                 ExtdaNames, nmea.ExtdaValues, view, clock}};
    long double BaudsMoyen = 4807.5L;
    bool Timer1Actif = true;
    bool Timer2Actif = false;
    bool ScopeTrait = false;             // "Scope/traitement": raw display instead of processing
    std::string ConfigFileName;
    std::string Texte;                   // line of the last decoded frame
    std::int64_t EchWavLus = 0;          // samples read from the WAV file by the last analysis
    bool AnalyseIncomplete = false;      // the last analysis stopped at a read error
    std::int32_t TramesRemises = 0;      // frames handed over since the session reset
    NiveauEntree niveau;                 // input level of the last buffer or WAV block
    NiveauEntree niveauAnalyse;          // input level of the whole last analysis
    // Frames of the session that passed their check, and frames locked: the
    // M10 counts a lock per sync found (its correlation table); the other
    // families count every frame they assembled after their sync and handed over.
    std::int32_t TramesBonnes() const { return trames.NbTramesOk; }
    std::int32_t TramesVerrouillees() const;
    // The correlation table and measured bit rate of the M10 path the session runs.
    const StatCorTable& StatCorSession() const { return *statCor_; }
    long double BaudsMesureSession() const { return *baudsMesure_; }
    std::int32_t NbTampAudio = 0;        // samples of the last raw-display buffer
    const std::vector<std::int16_t>& TampAudio() const { return tampAudio_; }

private:
    void AppliquerOptions(const std::vector<std::string>& warnings);
    void Wav_Traitement(class WavReader& wav);
    // The lines that close an analysis's report: good over locked, the
    // level, and whether the run was stopped or found nothing.
    void BilanAnalyse(bool arretee);
    // The M10 demodulator's frame lengths for the session's family.
    void ConfigurerM10();
    // False, with a line, while a WAV analysis runs.
    bool LibrePour(const char* commande);
    static std::string LigneModeDifferee();
    void EmitNmeaOutputs();
    // The point of the frame just decoded from the record, onto the track.
    void AjouterPointPiste(const TTrame& s);
    bool ProgrammerFreq();
    // One audio buffer through processing and the two jobs it paces.
    void TraiterBufferAudio(const std::int16_t* samples, std::int32_t count);
    // A line shown in the list (or the label), not written to any file.
    void Montrer(const std::string& text);
    // A line appended to a recording file; a failure is told once by a line.
    void Enregistrer(const std::string& ligne, const std::string& fichier);

    std::array<std::string, 4> labels_;
    SuiviEcritures ecritures_;  // the recording and message-list files that fail to be written
    std::unique_ptr<std::int16_t[]> blocWav_;
    std::vector<std::int16_t> tampAudio_;
    std::vector<std::string> avertissements_;
    bool avertissementsDifferes_ = false;
    bool analyseEnCours_ = false;
    bool rechargeDifferee_ = false;  // the options editor closed during an analysis
    // Audio buffers that arrived while one was being processed (a receiver
    // exchange or a frame lets events in): processed in order right after it.
    std::deque<std::vector<std::int16_t>> buffersGardes_;
    std::size_t echGardes_ = 0;
    // The session's sample count restarts from 0 after 2^31 samples of live
    // listening; the track's times go on from where they were.
    std::int64_t echAvantRemise_ = 0;  // samples counted before the last restart
    std::int64_t derniereRemise_ = 0;  // the count at that restart
    const LigneFamille* famille_ = &LigneDe(Famille::M10);
    // The row's block entry for the session's mode, picked at the session reset.
    std::int32_t (*bloc_)(Recepteurs&, const std::int16_t*, std::int32_t) = famille_->Bloc;
    const StatCorTable* statCor_ = &m10.StatCor;
    const long double* baudsMesure_ = &m10.BaudsMesure;
    Recepteurs recepteurs_{session, m10, m10s, m12, m12s, imet, imets, decodeur, options};
};

}  // namespace sondalis
