#include "app/window/OscilloWidget.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>
#include <QResizeEvent>

namespace sondalis {

namespace {

QColor Qt6Couleur(Couleur c) {
    switch (c) {
        case Couleur::Noir: return Qt::black;
        case Couleur::Blanc: return Qt::white;
        case Couleur::Vert: return QColor(0, 255, 0);
        case Couleur::Rouge: return Qt::red;
        case Couleur::Jaune: return Qt::yellow;
    }
    return Qt::white;
}

}  // namespace

OscilloWidget::OscilloWidget(QWidget* parent) : QWidget(parent) {
    setMouseTracking(true);  // the read-out follows the mouse without a button down
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::CrossCursor);
    QFont f = font();
    f.setPointSize(7);
    setFont(f);
}

void OscilloWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (!source_) {
        p.fillRect(rect(), Qt::black);
        return;
    }
    const DessinScope d = source_(width(), height());
    p.fillRect(rect(), Qt6Couleur(d.fond));
    for (const TraitScope& t : d.traits) {
        p.setPen(Qt6Couleur(t.couleur));
        p.drawLine(t.a.x, t.a.y, t.b.x, t.b.y);
    }
    for (const PolyligneScope& c : d.courbes) {
        if (c.points.size() < 2) continue;
        QPolygon poly(static_cast<int>(c.points.size()));
        for (std::size_t i = 0; i < c.points.size(); ++i) poly.setPoint(static_cast<int>(i), c.points[i].x, c.points[i].y);
        p.setPen(Qt6Couleur(c.couleur));
        p.drawPolyline(poly);
    }
    const int ascent = p.fontMetrics().ascent();
    for (const TexteScope& t : d.textes) {
        p.setPen(Qt6Couleur(t.couleur));
        p.drawText(t.x, t.y + ascent, QString::fromStdString(t.texte));
    }
}

void OscilloWidget::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) emit sourisEnfoncee(event->position().toPoint().x());
}

void OscilloWidget::mouseMoveEvent(QMouseEvent* event) { emit sourisDeplacee(event->position().toPoint().x()); }

void OscilloWidget::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) emit sourisRelachee(event->position().toPoint().x());
}

void OscilloWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    emit redimensionne(width(), height());
}

}  // namespace sondalis
