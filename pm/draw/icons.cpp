/* icons.cpp — icons loaded from the program's XPM table. */
#include "pm/draw/icons.h"

#include "pm/core/handles.h"
#include "pm/core/window.h"

#include <cstdlib>

namespace pm {

namespace {

// Holds only the measurements that GpiQueryBitmapParameters reports; the pixels stay in the
// Pointer's images.
struct Bitmap {
    USHORT cx, cy, cBitCount;
};

HandleTable<Pointer>& Pointers() {
    static HandleTable<Pointer> table(kHandlePointer);
    return table;
}

HandleTable<Bitmap>& Bitmaps() {
    static HandleTable<Bitmap> table(kHandleBitmap);
    return table;
}

const PMICONT* FindIconTemplate(ULONG id) {
    const PMRESOURCES* pres = ProgramResources();
    if (!pres || !pres->aIcon) return nullptr;
    for (ULONG i = 0; i < pres->cIcon; ++i)
        if (pres->aIcon[i].id == id) return &pres->aIcon[i];
    return nullptr;
}

// A missing form gives a null image, which WinLoadPointer tests for.
QImage ImageFromXpm(const char* const* xpm) {
    if (!xpm) return QImage();
    return QImage(xpm).convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

}  // namespace

// The table keeps ownership: the result is valid only until WinDestroyPointer frees that handle.
const Pointer* FindPointer(HPOINTER hptr) { return Pointers().Find(hptr); }

QPixmap PointerPixmap(HPOINTER hptr, int size, qreal dpr) {
    const Pointer* ptr = FindPointer(hptr);
    if (!ptr || size <= 0) return QPixmap();
    // The choice is made in device pixels: size 32 at a ratio of 2 asks for 64, so a 64-pixel form
    // is taken as it is and not scaled. On a tie the preferred form, image, wins.
    int pixels = qRound(size * dpr);
    const QImage& best = std::abs(ptr->other.width() - pixels) < std::abs(ptr->image.width() - pixels)
                             ? ptr->other
                             : ptr->image;
    QPixmap pixmap = best.width() == pixels && best.height() == pixels
                         ? QPixmap::fromImage(best)
                         : QPixmap::fromImage(best.scaled(pixels, pixels, Qt::IgnoreAspectRatio,
                                                          Qt::SmoothTransformation));
    // Set after scaling, so that the pixmap still measures size by size in logical units while
    // carrying the finer pixels.
    pixmap.setDevicePixelRatio(dpr);
    return pixmap;
}

}  // namespace pm

using namespace pm;

HPOINTER WinLoadPointer(HWND hwndDesktop, HMODULE hmod, ULONG idres) {
    const PMICONT* pt = FindIconTemplate(idres);
    if (!pt || hmod != NULLHANDLE) return NULLHANDLE;
    LONG cxIcon = WinQuerySysValue(HWND_DESKTOP, SV_CXICON);
    if (cxIcon <= 0) cxIcon = 32;
    QImage img32 = ImageFromXpm(pt->xpm32), img64 = ImageFromXpm(pt->xpm64);
    // Prefers the form nearer the system icon size; at 48 both are 16 away and the 32-pixel one is
    // taken.
    bool fLarge = std::abs(cxIcon - 64) < std::abs(cxIcon - 32);
    auto ptr = std::make_unique<Pointer>();
    ptr->image = fLarge ? img64 : img32;
    ptr->other = fLarge ? img32 : img64;
    // With only one form present, it becomes the main image whichever was preferred; the load
    // fails only when both are null.
    if (ptr->image.isNull()) std::swap(ptr->image, ptr->other);
    if (ptr->image.isNull()) return NULLHANDLE;
    USHORT cx = USHORT(ptr->image.width()), cy = USHORT(ptr->image.height());
    // The mask is recorded at twice the image's height: a 32 x 32 icon gets a 32 x 64 mask of 1
    // bit and a 32 x 32 colour bitmap of 4 bits.
    ptr->hbmMask = Bitmaps().Add(std::make_unique<Bitmap>(Bitmap{cx, USHORT(cy * 2), 1}));
    ptr->hbmColor = Bitmaps().Add(std::make_unique<Bitmap>(Bitmap{cx, cy, 4}));
    return Pointers().Add(std::move(ptr));
}

BOOL WinDestroyPointer(HPOINTER hptr) {
    const Pointer* ptr = FindPointer(hptr);
    if (!ptr) return FALSE;
    // The bitmaps go first, since their handles are read from the Pointer, which the last Remove
    // deletes.
    Bitmaps().Remove(ptr->hbmMask);
    Bitmaps().Remove(ptr->hbmColor);
    return Pointers().Remove(hptr);
}

BOOL WinQueryPointerInfo(HPOINTER hptr, PPOINTERINFO pptri) {
    const Pointer* ptr = FindPointer(hptr);
    if (!ptr || !pptri) return FALSE;
    *pptri = POINTERINFO{};
    pptri->fPointer = FALSE;
    // The hotspot is the centre of the main image, 16, 16 for a 32-pixel icon.
    pptri->xHotspot = ptr->image.width() / 2;
    pptri->yHotspot = ptr->image.height() / 2;
    // These are the pointer's own bitmap handles, not copies; they stop working once
    // WinDestroyPointer has run.
    pptri->hbmPointer = ptr->hbmMask;
    pptri->hbmColor = ptr->hbmColor;
    return TRUE;
}

// Knows only the bitmaps that WinLoadPointer recorded. The caller needn't set cbFix beforehand, as
// it is filled in here; on failure the header is left untouched.
BOOL GpiQueryBitmapParameters(HBITMAP hbm, PBITMAPINFOHEADER pbmpData) {
    const Bitmap* bm = Bitmaps().Find(hbm);
    if (!bm || !pbmpData) return FALSE;
    pbmpData->cbFix = sizeof(BITMAPINFOHEADER);
    pbmpData->cx = bm->cx;
    pbmpData->cy = bm->cy;
    pbmpData->cPlanes = 1;
    pbmpData->cBitCount = bm->cBitCount;
    return TRUE;
}
