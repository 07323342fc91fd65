#pragma once
// Dialog units: the window layouts are given in them, as dialog templates are, so that the
// windows keep their arrangement and proportions with whatever font the desktop uses.
// A horizontal unit is a quarter of the font's average character width, a vertical unit an
// eighth of its height.

#include <QFont>
#include <QRect>

// A control's place in a dialog template, in dialog units.
struct DluRect {
    int x, y, width, height;
};

class DialogUnits {
public:
    explicit DialogUnits(const QFont& font);
    DialogUnits(int baseX, int baseY) : m_baseX(baseX), m_baseY(baseY) {}

    // The rectangle at x, y of width x height dialog units, in pixels. The four edges are
    // converted each on its own, so neighbouring controls share their pixel edges.
    QRect Map(int x, int y, int width, int height) const;
    QRect Map(const DluRect& place) const {
        return Map(place.x, place.y, place.width, place.height);
    }
    int X(int units) const;
    int Y(int units) const;

    int BaseX() const { return m_baseX; }
    int BaseY() const { return m_baseY; }

private:
    int m_baseX;  // average character width, pixels
    int m_baseY;  // character height, pixels
};
