// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Station.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "decode/FrameText.h"
#include "decode/WavReader.h"
#include "util/Format.h"
#include "util/UtilitairesGen.h"

namespace sondalis {

namespace {

// Clears EnCours however the per-buffer handler leaves.
struct GardeEnCours {
    // Refers to the session's EnCours byte. The guard is built right after the flag is set to 1
    // and dies with the enclosing call.
    std::uint8_t& flag;
    // Runs on a normal return and during exception unwinding. Without it, a throwing
    // TraitementBuffer would leave EnCours at 1, and BufferAudio would then queue every later
    // buffer without ever draining them.
    ~GardeEnCours() { flag = 0; }
};

}  // namespace

// Every decoder gets the station's session and frame store plus the station itself. m10 and m10s
// share m10Config, which ConfigurerM10 fills. imet and imets share decodeur.ImetTexte. The `()`
// zero-initialises the kBlocWav + 1 samples of blocWav_.
Station::Station(ViewPort& v, const Clock& c)
    : view(v),
      clock(c),
      decodeur(options, donnees, session, clock),
      m10(session, trames, *this, m10Config),
      m10s(session, trames, *this, m10Config),
      imet(session, trames, *this, options, donnees, decodeur.ImetTexte),
      m12(session, trames, *this, options),
      m12s(session, trames, *this, options),
      imets(session, trames, *this, options, donnees, decodeur.ImetTexte),
      blocWav_(new std::int16_t[kBlocWav + 1]()) {
    // Holds the copy drawn in the raw scope mode. TraiterBufferAudio copies at most this many
    // samples from a buffer and drops the rest of it.
    tampAudio_.resize(22050);
    // The receiver unit reaches the window only through these.
    fcx.InstallerCrochets({.AfficheMessage = [this](const std::string&) { view.MessageBox("port non connecté"); },
                           .AjouteLigne = [this](const std::string& t) { AjouterLigne(t); },
                           .TraiteMessages = [this] { view.AttendreEvenements(kAttenteEvenementsMs); },
                           .PortCom = nmeaUnit.ComPort()});
    // Bytes that the NMEA unit receives from its port are passed on to the receiver unit as they
    // come.
    nmeaUnit.ReceptionRecepteur = [this](std::string_view octets) { fcx.RxCom(octets); };
}

// The text is stored first and then reported to the view, so a label read back from labels_ always
// matches what the view was last told.
void Station::SetLabel(Label which, const std::string& text) {
    // The Label enum value is used directly as the array index.
    labels_[static_cast<std::size_t>(which)] = text;
    view.LabelModifie(which, text);
}

// ---------------------------------------------------------------- options

void Station::FormShow(const std::string& configFileName) {
    // The first show forces a fresh connection and zero descents before any option is read.
    site.ConnectNeeded = true;
    site.DescentCount = 0;
    nmea.PortOpenedByNmea = false;
    SetLabel(Label::Label1, "");
    SetLabel(Label::LbTrame, "");
    ConfigFileName = configFileName;
    // Applies the bit rate held in options before the file is read. LoadOptions checks the file's
    // rate again and keeps the one in force if it is refused.
    Bauds1Change(options.Bauds);
    // What the loader refuses is listed after the session reset, which empties the list.
    avertissementsDifferes_ = true;
    LoadOptions();
    avertissementsDifferes_ = false;
    // Starts a session at 44100 Hz. This empties the message list, which is why the stored
    // warnings are listed only on the next line.
    IniRecTrame(44100);
    for (const std::string& w : avertissements_) AjouterLigne(w);
    // The receiver check of the loader, here after the session reset so that
    // its result ("CS4 Ok", or the failure lines) is not wiped at once.
    scanning.TestScanning(options.Scanning, options.AffDetail);
}

// Rereads the configuration file and applies everything that can change at once. The family and
// the demodulation mode wait for the next IniRecTrame.
void Station::LoadOptions() {
    std::vector<std::string> warnings;
    if (analyseEnCours_) {
        // The analysis keeps the settings it started with; the file is read again when it ends.
        rechargeDifferee_ = true;
        AjouterLigne("Options relues a la fin de l'analyse en cours");
        return;
    }
    // Replaces the whole option set. Anything the reader refuses comes back as text in warnings.
    options = ReadOptions(ConfigFileName, warnings);
    // A refused rate from the file is overwritten with the rate in force, written with one
    // decimal, so a later save stores a usable value.
    if (!Bauds1Change(options.Bauds)) options.Bauds = FormatFixed(session.Bauds, 1);
    session.BaudsM12 = options.BaudsM12;
    ConfigurerM10();
    // A session keeps its family to the end: a new one takes over at the next start.
    const LigneFamille& choisie = LigneDe(FamilleChoisie(options));
    // Compares table rows by address. famille_ is the row fixed by the last IniRecTrame, so the
    // line appears only when the chosen family differs from the running one.
    if (&choisie != famille_ && !avertissementsDifferes_)
        warnings.push_back("Famille " + std::string(choisie.nom) + " : prise en compte au prochain demarrage (Start Ecoute, analyse)");
    // The demodulation mode follows the same rule.
    if (options.DemodSensible != session.sensible && !avertissementsDifferes_) warnings.push_back(LigneModeDifferee());

    // The entries listed below are visible only in the hidden mode. They are hidden again as soon
    // as a reload leaves that mode.
    const bool cache = options.HiddenMode();
    for (MenuItem* m : {&menus.TestEmissionSite, &menus.LectureFichierNmeaTest, &menus.TestConnexionsite,
                        &menus.SelectionnerWav, &menus.AnalyseFichierWav, &menus.AffTramErr, &menus.AffDetail1,
                        &menus.LectureFichierNmeaSM})
        m->visible = cache;
    nmeaUnit.UpdateComMenus();
    view.AffichageReduit(options.AffReduit);
    view.AffichageCourbes(options.AffCourbes);
    view.TitreModifie(Caption());
    site.CommentPending = true;

    // The names are rebuilt from scratch on every load, so a name removed from the file
    // disappears.
    ExtdaNames.clear();
    std::string reste = options.FormatEXTDA, nom;
    while (!reste.empty()) {
        // Cuts the next space-separated name off `reste`. Any empty token is skipped by the test
        // below.
        NextToken(reste, " ", nom);
        if (!nom.empty()) ExtdaNames.push_back(nom);
    }
    // Frequency list problems join the same warnings as the options themselves.
    ChargerListeFreq(scan, options.Freq, warnings);

    // Kept so that FormShow can list them after its session reset has emptied the list.
    avertissements_ = warnings;
    if (!avertissementsDifferes_)
        for (const std::string& w : warnings) AjouterLigne(w);
    view.MenusModifies();
    // Receiver version check (window show runs it after its session reset).
    if (!avertissementsDifferes_) scanning.TestScanning(options.Scanning, options.AffDetail);
}

// Returns false after the view has shown why. The options in memory stay as they are either way.
bool Station::SaveOptions() {
    std::string error;
    if (WriteSavedOptions(ConfigFileName, options, error)) return true;
    view.Erreur("Options non enregistrees : " + error);
    return false;
}

// Runs the same two checks as Bauds1Change, with no side effect. An empty result means accepted.
// At 44100 Hz, "9600" gives about 4.59 samples per bit and passes; "100" gives 441 and is refused.
std::string Station::RefusBauds(const std::string& text) const {
    long double bauds = 0;
    if (!ParseFloat(text, bauds)) return "Bauds='" + text + "' refuse : ce n'est pas un nombre";
    const long double echParBit = session.sampleRate / bauds;
    if (!EchParBitValide(echParBit))
        return Format("Bauds=%s refuse : %s echantillons par bit (1 a 50)", {text, FormatFixed(echParBit, 2)});
    return {};
}

// A text that is not a number raises a view error. A rate outside the range is only listed.
// session.Bauds changes only when both checks pass.
bool Station::Bauds1Change(const std::string& text) {
    long double bauds = 0;
    if (!ParseFloat(text, bauds)) {
        view.Erreur("'" + text + "' n'est pas une valeur de bauds valide");
        return false;
    }
    const long double echParBit = session.sampleRate / bauds;
    if (!EchParBitValide(echParBit)) {
        AjouterLigne(Format("Bauds=%s refuse : %s echantillons par bit (1 a 50)", {text, FormatFixed(echParBit, 2)}));
        return false;
    }
    session.Bauds = bauds;
    // Only the family whose bit rate the box sets follows it, at once.
    if (famille_->bauds1) {
        // Both the exact and the sensitive M10 paths get the new spacing, so switching modes later
        // finds it already set.
        m10.DefinirEchParBit(echParBit);
        m10s.DefinirEchParBit(echParBit);
    }
    return true;
}

std::string Station::LigneModeDifferee() {
    return "Démodulation sensible : prise en compte au prochain demarrage (Start Ecoute, analyse)";
}

// Only the option flips. session.sensible stays until IniRecTrame, and the line below says so
// whenever the two differ.
void Station::BasculerDemodSensible() {
    options.DemodSensible = !options.DemodSensible;
    // A session keeps its mode to the end.
    if (options.DemodSensible != session.sensible) AjouterLigne(LigneModeDifferee());
}

// Built from the chosen family's title, the WAV file name in the hidden mode, 17 spaces, a
// recording marker and the destination file.
std::string Station::Caption() const {
    std::string c(LigneDe(FamilleChoisie(options)).titre);
    if (options.HiddenMode()) c += options.FichierWav;
    c += std::string(17, ' ');
    if (options.EnregistrementTrameHex) c += "Enreg. en cours --> ";
    c += options.FichTrameDest;
    return c;
}

// ---------------------------------------------------------------- session

void Station::IniRecTrame(std::int32_t rate) {
    // Fixes the rate, family and mode of the session. These stay until the next call, whatever
    // LoadOptions or BasculerDemodSensible change in between.
    session.sampleRate = rate;
    session.famille = FamilleChoisie(options);
    session.sensible = options.DemodSensible;
    famille_ = &LigneDe(session.famille);
    // A row without a sensitive path runs its exact one in the sensitive mode.
    const bool sensible = session.sensible && famille_->DemarrerSensible && famille_->BlocSensible;
    // bloc_, statCor_ and baudsMesure_ point at the path actually started, so the statistics and
    // measured rates read later come from it.
    bloc_ = sensible ? famille_->BlocSensible : famille_->Bloc;
    statCor_ = sensible ? &m10s.StatCor : &m10.StatCor;
    baudsMesure_ = sensible ? &m10s.BaudsMesure : &m10.BaudsMesure;
    // Must follow the assignment of famille_, since the frame lengths come from the session's
    // family row.
    ConfigurerM10();
    Timer1Actif = true;
    imet.ImetIni();
    m12.Reset();
    scan.ReferenceScan = clock.Stamp();
    AppendLine("IniRecTrame", options.NomFichierLog);

    site.CommentPending = true;
    // Drops every decoded value of the previous session, so nothing of it can be published or
    // added to the track.
    donnees = TDonneesSonde{};
    messages.Vider();
    view.ListeModifiee();
    nmea.NmeaLine.clear();
    SetLabel(Label::LbTrame, "");
    SetLabel(Label::Label1, "");

    nmea.ForcingTicks = 0;
    site.MarkerCounter = 9999;
    site.FileCounter = 9999;
    session.CptBuffers = 0;
    site.LastMarkerTime = clock.NowDateTime();
    scope.position = 0;

    // Clears all kBlocWav + 1 samples of the WAV block.
    std::fill_n(blocWav_.get(), kBlocWav + 1, std::int16_t{0});
    session.EchSession = 0;
    session.TotalEch = 0;
    session.ArretDemande = 0;

    // The frame store, the track and the counter-restart bookkeeping are reset together.
    // AjouterPointPiste relies on all three agreeing.
    trames.Reset();
    TramesRemises = 0;
    piste.Vider();
    echAvantRemise_ = 0;
    derniereRemise_ = 0;
    view.PisteModifiee();
    session.EnCours = 0;
    buffersGardes_.clear();
    echGardes_ = 0;
    // When the scope is recorded, M12 keeps 100 samples before a frame instead of 300.
    m12.EchAvant = options.bEnrScope ? 100 : 300;

    // Samples per bit of the session's family, at the session's rate.
    const long double echParBit = rate / famille_->Bauds(options, session.Bauds);
    // The mode is sensitive only when both the sensitive start and its block exist; otherwise the
    // exact path starts. Example: 44100 Hz at 4800 bauds gives 9.1875 samples per bit.
    if (sensible)
        famille_->DemarrerSensible(recepteurs_, echParBit);
    else
        famille_->Demarrer(recepteurs_, echParBit);
    BaudsMoyen = session.Bauds;
    // BaudsMoyen starts from the session's rate, so the running mean in TraiterTrame converges
    // from there.
    m10.Reset();
}

// Feeds one buffer of live or WAV samples to the session's demodulation path. Nothing is done once
// a stop is pending.
void Station::TraitementBuffer(const std::int16_t* samples, std::int32_t count) {
    if (session.ArretDemande) return;
    // Past this bound EchSession restarts at 0. The samples counted so far go to echAvantRemise_,
    // and the last span is kept in derniereRemise_ so that AjouterPointPiste can still date frames
    // begun before the restart.
    if (session.EchSession > 2147439547) {
        derniereRemise_ = session.EchSession;
        echAvantRemise_ += derniereRemise_;
        session.EchSession = 0;
        // The M10 decoder's last transition is also reset, so it keeps matching the restarted
        // count.
        m10.RemettreDerniereTransition();
    }
    decodeur.FreqTrame = scan.FreqCourante;
    // Buffers longer than kBlocWav + 1 samples are cut; the samples beyond are not processed.
    if (count > kBlocWav + 1) count = kBlocWav + 1;
    // Every sample of the buffer is handled, even after a stop request raised inside it.
    for (std::int32_t i = 0; i < count;) i += DispatchEchantillons(samples + i, count - i);
    // Resets to 0 past one million before adding, so TotalEch never exceeds one million plus one
    // buffer.
    if (session.TotalEch > 1000000) session.TotalEch = 0;
    session.TotalEch += count;
}

// bytes counts 16-bit samples, two bytes each; a negative size gives 0 samples.
void Station::BufferAudio(const std::int16_t* samples, std::int32_t bytes) {
    const std::int32_t count = std::max<std::int32_t>(bytes / 2, 0);
    // A buffer is processed at once only when nothing is running or queued, which keeps the
    // arrival order.
    if (!session.EnCours && buffersGardes_.empty()) {
        TraiterBufferAudio(samples, count);
    } else {
        // A buffer that arrives while another is processed (a receiver exchange
        // waits up to a second and lets events in) is kept, not lost, and
        // processed after those before it. Beyond a few seconds the oldest go.
        buffersGardes_.emplace_back(samples, samples + count);
        // echGardes_ always equals the total number of samples across the queued buffers.
        echGardes_ += buffersGardes_.back().size();
        // Drops the oldest buffers while the total exceeds kEchGardesMax, but never the one just
        // queued.
        while (echGardes_ > kEchGardesMax && buffersGardes_.size() > 1) {
            echGardes_ -= buffersGardes_.front().size();
            buffersGardes_.pop_front();
            if (options.AffDetail) AjouterLigne("Abandon Buffer Wave");
        }
        // A buffer that arrives during processing returns here. The outer call's loop below
        // processes it afterwards.
        if (session.EnCours) return;
    }
    // Drains the queue oldest first. The guard resets EnCours after each buffer, so the loop keeps
    // going until the queue is empty.
    while (!buffersGardes_.empty() && !session.EnCours) {
        // Moved into a local before the pop, so processing does not depend on the queue, which
        // reentrant calls may grow.
        const std::vector<std::int16_t> b = std::move(buffersGardes_.front());
        buffersGardes_.pop_front();
        echGardes_ -= b.size();
        TraiterBufferAudio(b.data(), static_cast<std::int32_t>(b.size()));
    }
}

void Station::TraiterBufferAudio(const std::int16_t* samples, std::int32_t count) {
    // Set before the guard exists, and cleared by the guard on every exit.
    session.EnCours = 1;
    GardeEnCours garde{session.EnCours};
    niveau.Vider();
    niveau.Mesurer(samples, count);
    view.NiveauModifie();
    // In the raw scope mode the buffer is only copied and redrawn. No demodulation, frame or track
    // update happens.
    if (ScopeTrait) {
        NbTampAudio = std::min<std::int32_t>(count, static_cast<std::int32_t>(tampAudio_.size()));
        std::copy_n(samples, NbTampAudio, tampAudio_.begin());
        view.Redessiner();
    } else {
        TraitementBuffer(samples, count);
    }

    session.CptBuffers += 1;
    // CptBuffers counts from 1 to 41 and then restarts, so this test passes on every 41st buffer.
    if (session.CptBuffers > 40) {
        session.CptBuffers = 0;
        // Nothing goes to the web unless the user switched publishing on.
        if (donnees.Nouveau && menus.EmissionSite.checked) {
            // Zeroing these three before EmitSite makes the emission below start from them.
            site.LastEmissionTime = 0;
            site.MarkerCounter = 9999;
            site.FileCounter = 9999;
            EmitSite();
        }
    }

    // Scanning: the dwell on the current frequency, then the next one.
    scanning.CadenceBuffer(options.TempoScan);
}

void Station::ConfigurerM10() {
    // A family with its own frame length keeps it whatever the LgTrame option says.
    m10Config.LgTrame = famille_->lgTrame > 0 ? famille_->lgTrame : options.LgTrame;
    m10Config.LgTrameCourte = famille_->lgTrameCourte;
}

// During a WAV analysis every start command is refused with a list line naming it. Returns true
// when no analysis is running.
bool Station::LibrePour(const char* commande) {
    if (!analyseEnCours_) return true;
    AjouterLigne(std::string(commande) + " refuse : analyse du fichier Wav en cours (Stop pour l'arreter)");
    return false;
}

// Refused during an analysis. Marks listening as checked, recreates the log file and starts a web
// session; the sample rate is not needed yet.
bool Station::PreparerEcoute() {
    if (!LibrePour("Start Ecoute")) return false;
    menus.StartEcoute.checked = true;
    CreateTextFile(options.NomFichierLog);
    StartSiteSession();
    return true;
}

// Starts the session at the rate the sound input opened with, then switches the menus to the
// running state.
void Station::DemarrerEcoute(std::int32_t rate) {
    if (!LibrePour("Start Ecoute")) return;
    IniRecTrame(rate);
    SetRunning(true);
    menus.StartEcoute.checked = true;
    // Timer2 runs only when NMEA forcing has a timeout and NMEA emission is on, or when site
    // publishing is checked.
    Timer2Actif = (options.TimeOutForcageGPGGA > 0 && options.EmissionNmeaCom) || menus.EmissionSite.checked;
    view.MenusModifies();
}

void Station::ArreterEcoute() {
    SetRunning(false);
    Timer2Actif = false;
}

// The start entries and Stop are always opposite. Stopping also unchecks listening and releases
// SondeMonitor if it was in use.
void Station::SetRunning(bool running) {
    for (MenuItem* m : {&menus.SelectionnerWav, &menus.OuvrirFichEnr, &menus.AnalyseFichierWav, &menus.StartEcoute,
                        &menus.SondeMonitor})
        m->enabled = !running;
    menus.Stop.enabled = running;
    if (!running) {
        menus.StartEcoute.checked = false;
        if (menus.SondeMonitor.checked) {
            sondeMonitor.Liberer();
            menus.SondeMonitor.checked = false;
        }
    }
    view.MenusModifies();
}

// Tick work in a fixed order: upload results, the held position, the NMEA unit, SondeMonitor, then
// any pending stop.
void Station::Timer1Timer() {
    // What the upload worker said since the last tick reaches the list and the log.
    siteWeb.Relever();
    // Listening stopped (the window's Stop): what a busy session refused goes
    // now, so the host ends with the last position.
    if (!menus.Stop.enabled) siteWeb.EnvoyerRetenuSiLibre();
    nmeaUnit.Timer1Timer();
    std::string line;
    // Each line read from SondeMonitor is listed and, when publishing is on, also published.
    if (sondeMonitor.LireSondeMonitor(menus.SondeMonitor.checked, line)) {
        AjouterLigne(line);
        if (menus.EmissionSite.checked) EmitSite();
    }
    // A stop requested during sample processing is acted on here, outside it, and then cleared.
    if (session.ArretDemande) {
        session.ArretDemande = 0;
        view.StopDemande();
        view.Redessiner();
    }
}

void Station::Timer2Timer() { nmeaUnit.Timer2Timer(); }

// On failure the detailed reason goes to the log and the dialog shows only a short text. Nothing
// has started at that point.
bool Station::SondeMonitorClick() {
    if (!LibrePour("Start SondeMonitor")) return false;
    std::string raison;
    if (!sondeMonitor.Creer(raison)) {
        AppendLine("SondeMonitor : " + raison, options.NomFichierLog);
        view.Erreur("Activer SondeMonitor");
        return false;
    }
    // Only after a successful creation are the panels hidden and the session started at 44100 Hz.
    view.MasquerPanneaux();
    StartSiteSession();
    IniRecTrame(44100);
    menus.SondeMonitor.checked = true;
    SetRunning(true);
    return true;
}

bool Station::DemarrerReceptionNmea() {
    if (!LibrePour("Reception Nmea")) return false;
    // A web session that fails to start is shown, but NMEA reception still starts.
    try {
        StartSiteSession();
    } catch (const std::exception& e) {
        view.Erreur(e.what());
    }
    IniRecTrame(44100);
    SetRunning(true);
    Timer2Actif = (options.TimeOutForcageGPGGA > 0 && options.EmissionNmeaCom) || menus.EmissionSite.checked;
    return true;
}

void Station::ArreterReceptionNmea() {
    // The Stop command: the window also closes the sound input.
    view.StopDemande();
    // Runs after the window has been told to stop, so the menus return to idle only once the input
    // is closing.
    ArreterEcoute();
}

// ---------------------------------------------------------------- frames

std::string Station::PrefixeTrame() const {
    // In the reduced display lines have no prefix. Otherwise, frame 3 starting at sample 88200 at
    // 44100 Hz gives " 3  2.0s".
    if (options.AffReduit) return {};
    const TTrame& s = trames[trames.IndexTrame];
    return Format("%2d %4.1fs", {s.Numero, static_cast<long double>(s.EchDebut) / session.sampleRate});
}

// Every list line is also appended to the message-list file, then shown.
void Station::AjouterLigne(const std::string& text) {
    std::string raison;
    const bool ok = AppendLine(text, site.MessageListFile, &raison);
    Montrer(text);
    // The message-list file refusing its lines (disk full, read-only) is told
    // in the list itself, once, and again when it takes them back.
    if (ok || !raison.empty()) {
        const std::string etat = ecritures_.Noter(site.MessageListFile, ok, raison);
        if (!etat.empty()) Montrer(etat);
    }
}

// Writes a frame or record line to its own file. A change in that file's state is reported through
// AjouterLigne, and so is also logged.
void Station::Enregistrer(const std::string& ligne, const std::string& fichier) {
    std::string raison;
    const bool ok = AppendLine(ligne, fichier, &raison);
    if (!ok && raison.empty()) return;
    const std::string etat = ecritures_.Noter(fichier, ok, raison);
    if (!etat.empty()) AjouterLigne(etat);
}

// In the reduced display the line replaces Label1 instead of joining the list. The view gets every
// line in both cases.
void Station::Montrer(const std::string& text) {
    if (options.AffReduit) {
        SetLabel(Label::Label1, text);
    } else {
        messages.Ajouter(text, options.ListeMax);
        view.ListeModifiee();
    }
    view.LigneAjoutee(text);
}

// Handles the frame just completed. Events are processed first, so buffers arriving meanwhile are
// queued by BufferAudio. Returns true only when the frame was decoded.
bool Station::TraiterTrame() {
    TramesRemises += 1;
    view.TraiterEvenements();
    TTrame& s = trames.Courante();
    if (options.EnregistrementTrameHexT) Enregistrer(HexOctets(s), options.FichTrameDest);

    // A frame with a bad CRC takes this path. So does every frame while bCRC is set, and then none
    // is decoded.
    if (s.CrcOk != 1 || options.bCRC) {
        std::string line;
        if (famille_->ligneErreurCorrelation)
            line = Format("%2d N=%d %s Cor=%3d =", {s.Numero, trames.NbTrames, s.Statut.view(), s.Cor}) + HexTrame(s);
        else
            line = Format("%2d N=%d %s ", {s.Numero, trames.NbTrames, s.Statut.view()}) + HexOctets(s);
        // The error line appears only with AffHexa on, or with AffTramErr in the hidden mode.
        if (options.AffHexa || (options.AffTramErr && options.HiddenMode())) AjouterLigne(line);
        return false;
    }

    if (famille_->baudsMesures) {
        // A running mean weighting the new measure by 1/10: a mean of 9600 and a measure of 9700
        // give 9610.
        BaudsMoyen = (BaudsMoyen * 9.0L + BaudsMesureSession() * 1.0L) / 10.0L;
        SetLabel(Label::Label5, Format("Bauds=%5.1f Moy=%5.1f", {BaudsMesureSession(), BaudsMoyen}));
    }
    decodeur.FinAttenteScan = false;
    // Both measurement masks are cleared before decoding, so the track point gets only this
    // frame's measurements.
    decodeur.Mesures = 0;  // the iMet path writes its record itself, with no measurement
    decodeur.m20.Mesures = 0;
    const bool decodee = famille_->Decoder(recepteurs_, s, Texte);
    // The decoder asked to end the wait on this frequency; TempsScan is set to 9999.
    if (decodeur.FinAttenteScan) scan.TempsScan = 9999;
    if (!decodee) return false;
    SetLabel(Label::LbTypeSonde, donnees.TypeSonde.str());
    AjouterLigne(PrefixeTrame() + Texte);
    // The hex line is recorded only for frames that decoded.
    if (options.EnregistrementTrameHex) Enregistrer(HexTrame(s), options.FichTrameDest);
    EmitNmeaOutputs();
    if (menus.EmissionSite.checked) EmitSite();
    // The track point is added last, after the list line and the outputs, from the data the
    // decoder just filled.
    AjouterPointPiste(s);
    view.TrameDecodee(s.Numero);
    return true;
}

void Station::AjouterPointPiste(const TTrame& s) {
    // A frame begun before the count restarted still holds a stamp of the old count.
    const std::int64_t base = s.EchDebut > session.EchSession ? echAvantRemise_ - derniereRemise_ : echAvantRemise_;
    const TDonneesSonde& d = donnees;
    PointVol p;
    // A zero rate gives time 0 rather than a division by zero.
    p.t = session.sampleRate > 0 ? static_cast<double>(base + s.EchDebut) / session.sampleRate : 0.0;
    p.jour = d.Jour;
    // Seconds since midnight of the frame's own time; MetaTraceSession uses it to pick the date.
    p.secondeJour = d.Heure * 3600 + d.Minute * 60 + d.Seconde;
    p.lat = static_cast<double>(d.Lat);
    p.lon = static_cast<double>(d.LonSignee());
    p.alt = d.Alti;
    p.vz = static_cast<double>(d.Vmoc);
    p.mesures = decodeur.Mesures | decodeur.m20.Mesures;
    // Temperature, humidity and battery are filled only when their bit is set in the mask.
    if (p.A(MesureTemp)) p.temp = static_cast<double>(d.Temp);
    if (p.A(MesureHumid)) p.humid = d.Humid;
    if (p.A(MesurePile)) p.pile = static_cast<double>(d.Pile);
    piste.Ajouter(p);
    view.PisteModifiee();
}

// Does nothing unless AffAutomScope is set. Otherwise the scope shows the latest frame, from its
// start or with its end centred, as the anchor says.
void Station::AffichageAutomatique() {
    if (!options.AffAutomScope) return;
    trames.IndexAffiche = trames.IndexTrame;
    if (scope.ancre == 0)
        scope.DebClick();
    else
        scope.FinClick(trames[trames.IndexAffiche].EchFin);
    view.Redessiner();
}

void Station::ListBox1Click(const std::string& line) {
    std::string reste = line, token;
    NextToken(reste, " ", token);
    // The slot number must fit an unsigned 16-bit value below kNbSlots: "12 N=..." selects slot
    // 12, and a time or a warning selects nothing.
    std::uint16_t w = 0;
    // Frame lines start with their slot number; anything else selects nothing.
    if (!ParseWord(token, w) || w >= kNbSlots) return;
    trames.IndexAffiche = w;
    // A newly selected slot is shown from its first sample.
    scope.position = 0;
    view.Redessiner();
}

// Resets the iMet state, the good-frame count and both correlation tables before the web session
// starts, so each session's statistics start empty.
void Station::StartSiteSession() {
    imet.ImetIni();
    trames.NbTramesOk = 0;
    m10.StatCor = StatCorTable{};
    m10s.StatCor = StatCorTable{};
    siteWeb.StartSiteSession();
}

void Station::EmissionSite() {
    // The menu mark itself is the publishing switch read by TraiterTrame, TraiterBufferAudio and
    // Timer1Timer.
    menus.EmissionSite.checked = !menus.EmissionSite.checked;
    siteWeb.EmissionSiteBasculee(menus.EmissionSite.checked);
    view.MenusModifies();
}

// Overwrites the decoded position with fixed values and publishes it; the next decoded frame
// replaces them.
void Station::TestEmissionSite() {
    donnees.Lat = 47.80374L;
    donnees.Lon = -3.28445L;
    donnees.Alti = 29;
    donnees.Vmoc = -3.0L;
    EmitSite();
}

// Outputs that later parts of the station fill in.
void Station::EmitNmeaOutputs() { nmeaUnit.EmitNmeaOutputs(); }
void Station::EmitSite() {
    // A file that cannot be written is reported; the frame that called stays accepted.
    try {
        // Only std::exception is caught; the caller continues either way.
        siteWeb.EmitSite();
    } catch (const std::exception& e) {
        view.Erreur(e.what());
    }
}
bool Station::ProgrammerFreq() { return scanning.ProgrammerFreq(); }

void Station::Scanning1Click() {
    // The receiver is checked again at once, so a toggle reports whether scanning can work.
    options.Scanning = !options.Scanning;
    nmeaUnit.UpdateComMenus();
    scanning.TestScanning(options.Scanning, options.AffDetail);
    view.MenusModifies();
}

void Station::AffDetail1Click() {
    options.AffDetail = !options.AffDetail;
    // The receiver unit's detail trace follows the same switch.
    fcx.TraceDetail = options.AffDetail ? 1 : 0;
}

// ---------------------------------------------------------------- WAV analysis

bool Station::AnalyseFichierWav() {
    if (!LibrePour("Analyse Fichier Wav")) return false;
    // Undoes the analysis state on every exit after its construction, whether by return or
    // exception, including the reload deferred during the run.
    struct FinAnalyse {
        Station& st;
        ~FinAnalyse() {
            st.analyseEnCours_ = false;
            st.SetRunning(false);
            st.view.Sablier(false);
            st.session.ArretDemande = 0;
            // The deferred reload runs after analyseEnCours_ is cleared, so LoadOptions no longer
            // defers it.
            if (st.rechargeDifferee_) {
                st.rechargeDifferee_ = false;
                st.LoadOptions();
            }
        }
    };
    WavReader wav;
    try {
        CreateTextFile(options.NomFichierLog);
        view.Sablier(true);
        AppendLine("crHourglass", options.NomFichierLog);
        if (options.EnregistrementTrameHex || options.EnregistrementNmea) {
            AppendLine("av FichTrameDest", options.NomFichierLog);
            CreateTextFile(options.FichTrameDest);
        }
        AppendLine("Enable", options.NomFichierLog);
        SetRunning(true);
        // Built before analyseEnCours_ is set, so any exit from here on clears it again.
        FinAnalyse fin{*this};
        analyseEnCours_ = true;
        // Nothing of the previous run may pass for this one's.
        for (const Label l : {Label::Label1, Label::LbTrame, Label::Label5, Label::LbTypeSonde}) SetLabel(l, "");
        niveau.Vider();
        niveauAnalyse.Vider();
        view.NiveauModifie();
        StartSiteSession();

        AppendLine("Wav_Init", options.NomFichierLog);
        // An unreadable file ends the analysis here, and FinAnalyse restores the idle state.
        if (!wav.Ouvrir(options.FichierWav)) {
            view.Erreur(wav.erreur());
            return false;
        }
        const LigneFamille& choisie = LigneDe(FamilleChoisie(options));
        // For families with this limit the file's rate is checked before IniRecTrame. Example: an
        // 8000 Hz file at 9600 bauds gives 0.83 samples per bit and is refused.
        if (choisie.limiteEchParBit) {
            const long double echParBit = wav.SampleRate() / choisie.Bauds(options, session.Bauds);
            if (!EchParBitValide(echParBit)) {
                view.Erreur(Format("Fichier Wav refuse : %d Hz donne %s echantillons par bit (1 a 50)",
                                   {wav.SampleRate(), FormatFixed(echParBit, 2)}));
                return false;
            }
        }
        // The session runs at the file's own rate, not at the live input's rate.
        IniRecTrame(wav.SampleRate());
        AnalyseIncomplete = false;

        const std::int64_t t0 = clock.MonotonicNs();
        AppendLine("Wav_Traitement", options.NomFichierLog);
        Wav_Traitement(wav);
        AppendLine("fin Wav_Traitement", options.NomFichierLog);
        const double secondes = static_cast<double>(clock.MonotonicNs() - t0) / 1e9;
        // Guarded against zero frames. Example: 45 good of 50 shows 90 %, with the samples read
        // and the run time.
        if (trames.NbTrames > 0)
            SetLabel(Label::LbTrame, Format(" NbOk =%2.0f %% iWav2=%d TCalcul=%3.3fs ",
                                            {100.0 * trames.NbTramesOk / trames.NbTrames, EchWavLus, secondes}));
        // An analysis whose reading stopped on an error is marked incomplete after the results
        // have been listed.
        AnalyseIncomplete = wav.LectureInterrompue();
        if (AnalyseIncomplete) AjouterLigne("Analyse incomplete");
        return true;
    } catch (const std::exception& e) {
        view.Erreur(e.what());
        SetRunning(false);
        view.Sablier(false);
        return false;
    }
}

// Reads the file block by block from its start, measures each block's level and feeds the samples
// until the file ends, a stop is asked for or a read fails.
void Station::Wav_Traitement(WavReader& wav) {
    std::int64_t position = 0;
    session.EchSession = 0;
    if (!wav.Avertissement().empty()) AjouterLigne(wav.Avertissement());
    std::int32_t n = 0;
    do {
        n = wav.LireBloc(position, blocWav_.get(), kBlocWav);
        niveau.Vider();
        niveau.Mesurer(blocWav_.get(), n);
        niveauAnalyse.Ajouter(niveau);
        view.NiveauModifie();
        // A stop request ends the feeding after the sample that raised it.
        for (std::int32_t i = 0; i < n && !session.ArretDemande;)
            i += DispatchEchantillons(blocWav_.get() + i, n - i);
        // The position advances by the samples read, even when a stop left part of the block
        // unfed.
        position += n;
        EchWavLus = position;
        view.Progression(position, wav.Frames());
    } while (n >= kFinFichierWav && !session.ArretDemande && !wav.LectureInterrompue());
    // Taken before FinAnalyse clears ArretDemande, so the summary can still tell an interrupted
    // run.
    const bool arretee = session.ArretDemande != 0;
    // A read error is no end of file: the samples after it were never analysed.
    if (wav.LectureInterrompue())
        AjouterLigne(Format("Lecture interrompue a l'echantillon %d : %s", {position, wav.erreur()}));
    // The scope is redrawn once at the end, not for every block.
    view.Redessiner();
    for (const std::string& line : RapportStatCor(StatCorSession(), trames.NbTramesOk)) AjouterLigne(line);
    BilanAnalyse(arretee);
}

// For M10 the locked count is the sum of the correlation table's frame counts; for other families
// it is the number of frames handed in.
std::int32_t Station::TramesVerrouillees() const {
    if (session.famille != Famille::M10) return TramesRemises;
    std::int32_t n = 0;
    for (const StatCorEntry& e : StatCorSession()) n += e.nbTrame;
    return n;
}

// Lists the counts and the file's level. "Aucune trame" is added only when the run was not stopped
// and both counts are 0.
void Station::BilanAnalyse(bool arretee) {
    const std::int32_t bonnes = TramesBonnes(), verrouillees = TramesVerrouillees();
    AjouterLigne(Format("%d bonnes / %d verrouillées", {bonnes, verrouillees}));
    AjouterLigne(LigneNiveau(niveauAnalyse));
    if (arretee)
        AjouterLigne("Analyse interrompue");
    else if (bonnes == 0 && verrouillees == 0)
        AjouterLigne("Aucune trame trouvée");
}

// Levels in dBFS, followed by a warning when the level is judged saturated or too weak.
std::string LigneNiveau(const NiveauEntree& n) {
    std::string l = Format("Niveau : crête %.1f dBFS, efficace %.1f dBFS", {n.CreteDbfs(), n.EfficaceDbfs()});
    switch (n.Etat()) {
        case EtatNiveau::Sature: l += " (saturé)"; break;
        case EtatNiveau::Faible: l += " (trop faible)"; break;
        default: break;
    }
    return l;
}

// Type, serial number and time offset come from the session; the date comes from the clock.
MetaTrace Station::MetaTraceSession() const {
    MetaTrace m;
    m.typeSonde = donnees.TypeSonde.str();
    m.numSerie = donnees.NumSer.str();
    m.offsetHeure = options.OffsetHeure;
    // The frames give no date: the track is taken as today's, or yesterday's
    // when its first time of day is still to come (a flight past midnight).
    LocalTime now = clock.Now();
    // Example: at 00:10:00, i.e. 600 s, a first point at 86000 s is more than 60 s ahead, so the
    // track is dated the day before.
    if (!piste.Vide() && piste.Points().front().secondeJour > now.hour * 3600 + now.minute * 60 + now.second + 60)
        now = FromDateTime(ToDateTime(now) - 1.0);
    m.annee = now.year;
    m.mois = now.month;
    m.jour = now.day;
    return m;
}

// An empty track writes nothing. An empty path skips that format. Both formats are tried, and
// false means at least one write failed.
bool Station::ExporterTrace(const std::string& gpx, const std::string& kml) {
    if (piste.Vide()) {
        AjouterLigne("Export trace : aucun point decode");
        return false;
    }
    const MetaTrace meta = MetaTraceSession();
    bool ok = true;
    // Each written file is reported with the number of points in the track.
    const auto ecrire = [&](const std::string& chemin, const std::string& texte) {
        if (chemin.empty()) return;
        if (EcrireTrace(chemin, texte)) {
            AjouterLigne("Export trace : " + chemin + " (" + std::to_string(piste.Taille()) + " points)");
        } else {
            AjouterLigne("Export trace : ecriture impossible de " + chemin);
            ok = false;
        }
    };
    ecrire(gpx, TraceGpx(piste.Points(), meta));
    ecrire(kml, TraceKml(piste.Points(), meta));
    return ok;
}

}  // namespace sondalis
