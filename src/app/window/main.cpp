// SPDX-License-Identifier: GPL-3.0-or-later
// sondalis: the receiving station's window.
//
//   sondalis                 the window, configuration Sondalis.ina of the working directory
//   sondalis --ecoute        starts listening as soon as the window is shown
//   sondalis --analyse F.wav analyses a recording as soon as the window is shown
//   sondalis --analyse F.wav --quitter   and closes the window once it is done
//   sondalis --aide-chemin   prints where the help file is looked for
#include <QApplication>
#include <QCommandLineParser>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

#include "app/window/Dialogues.h"
#include "app/window/SondalisMain.h"

int main(int argc, char** argv) {
    // Without a display Qt would stop with an obscure message.
    const bool affichage = std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY") || std::getenv("QT_QPA_PLATFORM");
    if (!affichage) {
        std::fprintf(stderr,
                     "sondalis: aucun affichage (DISPLAY n'est pas defini).\n"
                     "Sans ecran, la station s'utilise en ligne de commande : sondalis-cli --help\n");
        return 2;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName("Sondalis");
    // The station speaks French: so do the standard dialogs.
    sondalis::ChargerTraductionsQt();

    QCommandLineParser ligne;
    ligne.setApplicationDescription("Station de reception de radiosondes");
    ligne.addHelpOption();
    const QCommandLineOption ecoute("ecoute", "Demarre l'ecoute des que la fenetre est affichee.");
    const QCommandLineOption analyse("analyse", "Analyse le fichier WAV des que la fenetre est affichee.", "fichier");
    const QCommandLineOption quitter("quitter", "Ferme la fenetre a la fin de l'analyse (--analyse).");
    ligne.addOption(ecoute);
    ligne.addOption(analyse);
    const QCommandLineOption aideChemin("aide-chemin", "Ecrit le chemin du fichier d'aide que la fenetre montre, puis s'arrete.");
    ligne.addOption(quitter);
    ligne.addOption(aideChemin);
    ligne.process(app);

    sondalis::SondalisMain fenetre;
    if (ligne.isSet(aideChemin)) {
        std::printf("%s\n", fenetre.FichierAide().c_str());
        return 0;
    }
    fenetre.show();
    if (ligne.isSet(ecoute)) QTimer::singleShot(0, &fenetre, [&fenetre] { fenetre.Commande("StartEcoute"); });
    if (ligne.isSet(analyse)) {
        const std::string fichier = ligne.value(analyse).toStdString();
        const bool fin = ligne.isSet(quitter);
        QTimer::singleShot(0, &fenetre, [&fenetre, fichier, fin] {
            fenetre.station().options.FichierWav = fichier;
            fenetre.Commande("AnalyseFichierWav");
            if (fin) {
                // The summary, for whoever ran the analysis from a script.
                std::printf("%s\n", fenetre.station().LabelText(sondalis::Label::LbTrame).c_str());
                fenetre.close();
            }
        });
    }
    return QApplication::exec();
}
