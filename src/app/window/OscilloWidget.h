// SPDX-License-Identifier: GPL-3.0-or-later
// The oscilloscope paint box: paints the drawing the core computed for its
// size and reports what the mouse does. It decides nothing itself.
#pragma once

#include <QWidget>

#include <functional>

#include "app/ScopeGeometry.h"

namespace sondalis {

class OscilloWidget final : public QWidget {
    Q_OBJECT
public:
    // Gives the drawing for a paint box of the given size.
    using Source = std::function<DessinScope(int largeur, int hauteur)>;

    explicit OscilloWidget(QWidget* parent = nullptr);
    void SetSource(Source source) { source_ = std::move(source); }

signals:
    void sourisEnfoncee(int x);
    void sourisDeplacee(int x);
    void sourisRelachee(int x);
    void redimensionne(int largeur, int hauteur);
    // Whole notches of the mouse wheel at x: Ctrl zooms, Shift sets the gain.
    void zoom(int x, int crans);
    void gain(int crans);
    void doubleClic();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    Source source_;
    int resteMolette_ = 0;  // eighths of a degree not yet a whole notch (fine-grained wheels)
};

}  // namespace sondalis
