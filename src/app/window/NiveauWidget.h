// SPDX-License-Identifier: GPL-3.0-or-later
// The input level bar of the status strip: the peak of the last buffer from
// -60 to +3 dBFS, the RMS as a white tick, the clipping point (0 dBFS) as a
// red mark and the "too weak" threshold as a dotted one. Green when the level
// suits the decoders, amber when too weak, red when samples reach full scale.
#pragma once

#include <QWidget>

#include "demod/NiveauEntree.h"

namespace sondalis {

class NiveauWidget final : public QWidget {
    Q_OBJECT
public:
    explicit NiveauWidget(QWidget* parent = nullptr);

    void Afficher(const NiveauEntree& niveau);
    EtatNiveau Etat() const { return etat_; }
    double CreteDbfs() const { return crete_; }
    double EfficaceDbfs() const { return efficace_; }
    // The bar's colour for a state.
    static QColor Couleur(EtatNiveau etat);

    QSize sizeHint() const override { return {180, 16}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int X(double dbfs) const;

    EtatNiveau etat_ = EtatNiveau::Aucun;
    double crete_ = kPlancherDbfs;
    double efficace_ = kPlancherDbfs;
};

}  // namespace sondalis
