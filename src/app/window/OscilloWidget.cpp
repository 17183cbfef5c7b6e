// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/window/OscilloWidget.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>
#include <QResizeEvent>
#include <QWheelEvent>

namespace sondalis {

namespace {

// Maps the core's colour names to Qt colours. Bande is a dark grey, and any value the switch does
// not list gives white.
QColor Qt6Couleur(Couleur c) {
    switch (c) {
        case Couleur::Noir: return Qt::black;
        case Couleur::Blanc: return Qt::white;
        case Couleur::Vert: return QColor(0, 255, 0);
        case Couleur::Rouge: return Qt::red;
        case Couleur::Jaune: return Qt::yellow;
        case Couleur::Bande: return QColor(48, 48, 56);
    }
    return Qt::white;
}

}  // namespace

OscilloWidget::OscilloWidget(QWidget* parent) : QWidget(parent) {
    setMouseTracking(true);  // the read-out follows the mouse without a button down
    // paintEvent fills the whole rectangle on every paint, so Qt need not erase the background
    // first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::CrossCursor);
    setToolTip("Ctrl+molette : zoom, Maj+molette : gain, double-clic : vue normale");
    QFont f = font();
    f.setPointSize(7);
    setFont(f);
}

void OscilloWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // With no source set, the box is simply black.
    if (!source_) {
        p.fillRect(rect(), Qt::black);
        return;
    }
    // The drawing is asked for the box's current size on every paint.
    const DessinScope d = source_(width(), height());
    p.fillRect(rect(), Qt6Couleur(d.fond));
    const QColor bande = Qt6Couleur(Couleur::Bande);
    // The time-scale band at the top is filled only when it has a height.
    if (d.bandeHaut > 0) p.fillRect(0, 0, width(), d.bandeHaut, bande);
    for (const TraitScope& t : d.traits) {
        p.setPen(Qt6Couleur(t.couleur));
        p.drawLine(t.a.x, t.a.y, t.b.x, t.b.y);
    }
    // The curves stay below the band of the time scale.
    p.save();
    p.setClipRect(0, d.bandeHaut, width(), height() - d.bandeHaut);
    for (const PolyligneScope& c : d.courbes) {
        // A curve with fewer than two points has no segment and is skipped.
        if (c.points.size() < 2) continue;
        QPolygon poly(static_cast<int>(c.points.size()));
        for (std::size_t i = 0; i < c.points.size(); ++i) poly.setPoint(static_cast<int>(i), c.points[i].x, c.points[i].y);
        p.setPen(Qt6Couleur(c.couleur));
        p.drawPolyline(poly);
    }
    p.restore();
    const QFontMetrics fm = p.fontMetrics();
    for (const TexteScope& t : d.textes) {
        const QString texte = QString::fromStdString(t.texte);
        const int largeur = fm.horizontalAdvance(texte);
        // With aDroite, x is the right end of the text, so its width is subtracted.
        const int x = t.aDroite ? t.x - largeur : t.x;
        if (t.surFond) p.fillRect(x - 1, t.y, largeur + 2, fm.height(), bande);
        p.setPen(Qt6Couleur(t.couleur));
        // t.y is the top of the text; the baseline sits one ascent below it.
        p.drawText(x, t.y + fm.ascent(), texte);
    }
}

void OscilloWidget::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) emit sourisEnfoncee(event->position().toPoint().x());
}

void OscilloWidget::mouseMoveEvent(QMouseEvent* event) { emit sourisDeplacee(event->position().toPoint().x()); }

void OscilloWidget::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) emit sourisRelachee(event->position().toPoint().x());
}

void OscilloWidget::wheelEvent(QWheelEvent* event) {
    const Qt::KeyboardModifiers m = event->modifiers();
    const bool zoom = m & Qt::ControlModifier, gain = m & Qt::ShiftModifier;
    if (zoom == gain) {  // neither, or both: not ours
        event->ignore();
        return;
    }
    // Some systems turn Shift+wheel into a sideways wheel.
    const QPoint a = event->angleDelta();
    // High-resolution wheels send fractions of the 120 units of a notch. Three events of 40 add up
    // to one notch with nothing left over. -200 gives crans -1, since the division truncates
    // toward zero, and leaves -80 for the next event.
    resteMolette_ += a.y() != 0 ? a.y() : a.x();
    const int crans = resteMolette_ / 120;
    resteMolette_ -= crans * 120;
    // The event is accepted even when it adds up to no whole notch, so the parent does not scroll.
    event->accept();
    if (crans == 0) return;
    // A zoom carries the cursor's x so that the core can zoom around that point; a gain change
    // needs no position.
    if (zoom)
        emit this->zoom(event->position().toPoint().x(), crans);
    else
        emit this->gain(crans);
}

void OscilloWidget::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) emit doubleClic();
}

void OscilloWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Emitted after the base handler, with the new size already in width() and height().
    emit redimensionne(width(), height());
}

}  // namespace sondalis
