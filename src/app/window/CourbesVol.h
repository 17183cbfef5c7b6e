// SPDX-License-Identifier: GPL-3.0-or-later
// The flight plots panel: altitude and vertical speed against the session's
// time, and temperature, humidity and battery once the track holds any.
// It follows the station's track (PisteVol) by index: each update appends the
// points it has not shown yet, and starts again when the track was emptied or
// trimmed.
#pragma once

#include <QWidget>

#include <array>
#include <cstddef>
#include <cstdint>

#include "decode/PisteVol.h"

class QChart;
class QChartView;
class QLineSeries;
class QValueAxis;

namespace sondalis {

class CourbesVol final : public QWidget {
    Q_OBJECT
public:
    enum class Courbe { Altitude, VitesseVerticale, Temperature, Humidite, Pile };
    static constexpr std::size_t kNbCourbes = 5;

    explicit CourbesVol(const PisteVol& piste, QWidget* parent = nullptr);

    // Brings the plots up to date with the track.
    void Actualiser();

    // Points of a plot's series, and whether the plot is shown.
    int NbPoints(Courbe c) const;
    bool Affichee(Courbe c) const;
    const QLineSeries& Serie(Courbe c) const;

private:
    struct Graphe {
        QChartView* vue = nullptr;
        QChart* chart = nullptr;
        QLineSeries* serie = nullptr;
        QValueAxis* axeT = nullptr;
        QValueAxis* axeY = nullptr;
        std::uint8_t mesure = 0;  // MesureVol bit the point must carry; 0: every point
        double (*valeur)(const PointVol&) = nullptr;
        double tMin = 0, tMax = 0, yMin = 0, yMax = 0;
        bool vide = true;
        // Every point shown. The series takes them back whole at each update:
        // one redraw, where adding them one by one redraws the chart per point.
        QList<QPointF> tous;
    };
    Graphe& G(Courbe c) { return graphes_[static_cast<std::size_t>(c)]; }
    const Graphe& G(Courbe c) const { return graphes_[static_cast<std::size_t>(c)]; }
    void Recommencer();

    const PisteVol& piste_;
    std::array<Graphe, kNbCourbes> graphes_;
    std::uint32_t generation_ = 0;
    std::size_t montres_ = 0;  // points of the track already in the series
};

}  // namespace sondalis
