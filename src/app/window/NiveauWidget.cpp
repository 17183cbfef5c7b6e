// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/window/NiveauWidget.h"

#include <QPainter>

#include <algorithm>
#include <cstdio>

namespace sondalis {

namespace {
// The bar spans -60 dBFS at its left edge to +3 dBFS at its right edge.
constexpr double kBasDbfs = -60.0;
constexpr double kHautDbfs = 3.0;  // room past the clipping point, so its mark shows
}  // namespace

NiveauWidget::NiveauWidget(QWidget* parent) : QWidget(parent) {
    setMinimumSize(120, 14);
    setToolTip("Niveau d'entree : crete (barre) et efficace (trait blanc), en dBFS");
}

// Called for each buffer: it repaints only when the state or either level changed.
void NiveauWidget::Afficher(const NiveauEntree& niveau) {
    const EtatNiveau etat = niveau.Etat();
    const double crete = niveau.CreteDbfs(), efficace = niveau.EfficaceDbfs();
    if (etat == etat_ && crete == crete_ && efficace == efficace_) return;
    etat_ = etat;
    crete_ = crete;
    efficace_ = efficace;
    update();
}

// Aucun, and any value the switch does not list, gives grey.
QColor NiveauWidget::Couleur(EtatNiveau etat) {
    switch (etat) {
        case EtatNiveau::Sature: return {220, 30, 30};
        case EtatNiveau::Faible: return {240, 170, 0};
        case EtatNiveau::Correct: return {40, 180, 60};
        case EtatNiveau::Aucun: break;
    }
    return {90, 90, 90};
}

// Linear over the clamped range: -60 maps to 0 and +3 to width-1. With a width of 180, 0 dBFS
// gives 60/63 × 179 ≈ 170.5, which is truncated to 170.
int NiveauWidget::X(double dbfs) const {
    const double f = (std::clamp(dbfs, kBasDbfs, kHautDbfs) - kBasDbfs) / (kHautDbfs - kBasDbfs);
    return static_cast<int>(f * (width() - 1));
}

void NiveauWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const int h = height();
    p.fillRect(rect(), QColor(30, 30, 30));
    // With no level, only the background and the two fixed marks are drawn.
    if (etat_ != EtatNiveau::Aucun) {
        p.fillRect(QRect(0, 2, X(crete_), h - 4), Couleur(etat_));
        p.setPen(Qt::white);
        p.drawLine(X(efficace_), 1, X(efficace_), h - 2);
    }
    // The weak threshold, dotted, and the clipping point, red and full height.
    p.setPen(QPen(QColor(240, 170, 0), 1, Qt::DotLine));
    p.drawLine(X(kSeuilFaibleDbfs), 0, X(kSeuilFaibleDbfs), h - 1);
    p.setPen(QPen(QColor(255, 40, 40), 2));
    p.drawLine(X(0.0), 0, X(0.0), h - 1);
}

}  // namespace sondalis
