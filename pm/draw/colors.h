/*
 * colors.h — the fixed colour table of CLR_* indexes and the colours of a
 * window (its presentation parameters, else its widget's palette).
 */
#ifndef PM_DRAW_COLORS_H
#define PM_DRAW_COLORS_H

#include "pm/pm.h"

#include <QColor>
#include <QPalette>

#include <optional>

namespace pm {

struct Window;

/* The colour of a CLR_* index; CLR_BACKGROUND and CLR_DEFAULT take the
 * window colours given. Nothing for an index outside the table. */
std::optional<QColor> ColorFromIndex(LONG lColor, const QColor& background,
                                     const QColor& foreground);

/* A colour presentation parameter of a window: the RGB form (idRgb, a LONG
 * 0x00RRGGBB) before the index form (idIndex, a CLR_* LONG). */
std::optional<QColor> PresParamColor(const Window* pwnd, ULONG idRgb, ULONG idIndex);

/* The colours CLR_BACKGROUND and CLR_DEFAULT stand for in a window. */
QColor WindowBackground(HWND hwnd);
QColor WindowForeground(HWND hwnd);

/* The contrast ratio of two colours as the accessibility guidelines define
 * it, from their relative luminance: 1 (the same) to 21 (black and white);
 * text wants at least 4.5. */
double ContrastRatio(const QColor& a, const QColor& b);

}  // namespace pm

#endif /* PM_DRAW_COLORS_H */
