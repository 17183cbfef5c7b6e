// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/window/CourbesVol.h"

#include <QChart>
#include <QChartView>
#include <QHBoxLayout>
#include <QLineSeries>
#include <QList>
#include <QPointF>
#include <QValueAxis>

#include <algorithm>

namespace sondalis {

namespace {

struct Definition {
    const char* nom;    // object name of the series
    const char* titre;  // chart title, with the unit
    std::uint8_t mesure;
    double (*valeur)(const PointVol&);
    QColor couleur;
    double ecartMin;  // smallest span of the vertical axis
    const char* format;  // of the vertical axis's labels
};

const Definition kDefinitions[CourbesVol::kNbCourbes] = {
    {"SerieAltitude", "Altitude (m)", 0, [](const PointVol& p) { return p.alt; }, QColor(30, 90, 200), 20, "%.0f"},
    {"SerieVitesseVerticale", "Vitesse verticale (m/s)", 0, [](const PointVol& p) { return p.vz; }, QColor(0, 140, 70), 2, "%.1f"},
    {"SerieTemperature", "Température (°C)", MesureTemp, [](const PointVol& p) { return p.temp; }, QColor(200, 40, 40), 2, "%.1f"},
    {"SerieHumidite", "Humidité (%)", MesureHumid, [](const PointVol& p) { return p.humid; }, QColor(20, 150, 170), 5, "%.0f"},
    {"SeriePile", "Pile (V)", MesurePile, [](const PointVol& p) { return p.pile; }, QColor(150, 100, 0), 0.2, "%.2f"},
};

}  // namespace

// Builds one chart per table row, left to right in table order, each view taking an equal share of
// the row. Each plot gets a time axis at the bottom and a value axis at the left, and its series
// is attached to both. The constructor ends by putting every plot in its empty state.
CourbesVol::CourbesVol(const PisteVol& piste, QWidget* parent) : QWidget(parent), piste_(piste) {
    auto* rangee = new QHBoxLayout(this);
    rangee->setContentsMargins(0, 0, 0, 0);
    rangee->setSpacing(2);
    QFont petite = font();
    petite.setPointSize(8);
    for (std::size_t i = 0; i < kNbCourbes; ++i) {
        const Definition& d = kDefinitions[i];
        Graphe& g = graphes_[i];
        g.mesure = d.mesure;
        g.valeur = d.valeur;
        g.serie = new QLineSeries(this);
        g.serie->setObjectName(d.nom);
        QPen stylo(d.couleur);
        stylo.setWidthF(1.5);
        g.serie->setPen(stylo);
        g.chart = new QChart;
        g.chart->setTitle(QString::fromUtf8(d.titre));
        g.chart->setTitleFont(petite);
        g.chart->legend()->hide();
        g.chart->setAnimationOptions(QChart::NoAnimation);
        g.chart->setMargins(QMargins(2, 2, 2, 2));
        g.chart->setBackgroundRoundness(0);
        g.chart->addSeries(g.serie);
        g.axeT = new QValueAxis;
        g.axeT->setLabelFormat("%.0f");
        g.axeT->setTitleText("s");
        g.axeT->setTitleFont(petite);
        g.axeT->setLabelsFont(petite);
        g.axeT->setTickCount(4);
        g.axeY = new QValueAxis;
        g.axeY->setLabelsFont(petite);
        g.axeY->setLabelFormat(d.format);
        g.chart->addAxis(g.axeT, Qt::AlignBottom);
        g.chart->addAxis(g.axeY, Qt::AlignLeft);
        g.serie->attachAxis(g.axeT);
        g.serie->attachAxis(g.axeY);
        g.vue = new QChartView(g.chart, this);
        // The view's name follows from the series' name, e.g. "SerieAltitude" gives
        // "CourbeAltitude".
        g.vue->setObjectName(QString(d.nom).replace("Serie", "Courbe"));
        g.vue->setRenderHint(QPainter::Antialiasing);
        g.vue->setMinimumSize(150, 90);
        rangee->addWidget(g.vue, 1);
    }
    Recommencer();
}

// Empties every plot and sets its axes back to 0..60 s and 0..ecartMin. A plot with a measurement
// bit stays hidden until a point carrying that bit arrives. montres_ goes back to 0, so the next
// Actualiser replays the whole track from its first point.
void CourbesVol::Recommencer() {
    for (std::size_t i = 0; i < kNbCourbes; ++i) {
        Graphe& g = graphes_[i];
        g.serie->clear();
        g.tous.clear();
        g.vide = true;
        g.axeT->setRange(0, 60);
        g.axeY->setRange(0, kDefinitions[i].ecartMin);
        g.vue->setVisible(g.mesure == 0);
    }
    montres_ = 0;
    generation_ = piste_.Generation();
}

void CourbesVol::Actualiser() {
    // A new generation (track emptied) or a track shorter than what is shown (track trimmed) means
    // montres_ no longer indexes the same points, so everything starts over from index 0.
    if (piste_.Generation() != generation_ || piste_.Taille() < montres_) Recommencer();
    const std::vector<PointVol>& points = piste_.Points();
    // Nothing new since the last call: the series are not replaced and nothing is redrawn.
    if (montres_ >= points.size()) return;
    for (std::size_t i = 0; i < kNbCourbes; ++i) {
        Graphe& g = graphes_[i];
        const qsizetype avant = g.tous.size();
        for (std::size_t k = montres_; k < points.size(); ++k) {
            const PointVol& p = points[k];
            // A point without this plot's bit is skipped here. For example, a point carrying only
            // MesureTemp extends the altitude, vertical speed and temperature plots but not the
            // humidity or battery ones.
            if (g.mesure != 0 && !(p.mesures & g.mesure)) continue;
            const double y = g.valeur(p);
            // The first kept point seeds the extents, so the initial zeros never widen them.
            if (g.vide) {
                g.tMin = g.tMax = p.t;
                g.yMin = g.yMax = y;
                g.vide = false;
            }
            g.tMin = std::min(g.tMin, p.t);
            g.tMax = std::max(g.tMax, p.t);
            g.yMin = std::min(g.yMin, y);
            g.yMax = std::max(g.yMax, y);
            g.tous.append(QPointF(p.t, y));
        }
        // This plot got no new point: its series, axes and visibility are left as they were, so a
        // hidden plot stays hidden.
        if (g.tous.size() == avant) continue;
        g.serie->replace(g.tous);
        // Half a minute at least, the values with a margin of a twentieth of their span.
        g.axeT->setRange(g.tMin, std::max(g.tMax, g.tMin + 30));
        // E.g. temperatures from 10 to 10.5: the span 0.5 is below ecartMin 2, so ecart is 2 and
        // milieu 10.25. The range is then 9.15..11.35, since 0.55 is half the span plus a
        // twentieth.
        const double ecart = std::max(g.yMax - g.yMin, kDefinitions[i].ecartMin);
        const double milieu = (g.yMax + g.yMin) / 2;
        g.axeY->setRange(milieu - ecart * 0.55, milieu + ecart * 0.55);
        // Round steps on both scales.
        g.axeT->applyNiceNumbers();
        g.axeY->applyNiceNumbers();
        // The first point of a measured plot makes it appear.
        if (!g.vue->isVisibleTo(this)) g.vue->setVisible(true);
    }
    // The next call starts after the last point now shown.
    montres_ = points.size();
}

// The series' count, which matches the stored points after the last update.
int CourbesVol::NbPoints(Courbe c) const { return static_cast<int>(G(c).serie->count()); }

const QLineSeries& CourbesVol::Serie(Courbe c) const { return *G(c).serie; }

// Visibility relative to the panel, so this stays true while the panel itself is hidden.
bool CourbesVol::Affichee(Courbe c) const { return G(c).vue->isVisibleTo(this); }

}  // namespace sondalis
