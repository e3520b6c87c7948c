/*
 * keys.cpp — the virtual-key table.
 */
#include "pm/core/keys.h"

#include <Qt>

namespace pm {
namespace {

// Translates between Qt keys and virtual keys. Function keys are computed from their offset, the
// others looked up in one table that both directions share, and 0 means no counterpart.
struct KeyPair {
    int qtKey;
    USHORT vk;
};

// The first match wins in both directions, so a later row repeating a value would not be reached.
constexpr KeyPair kKeys[] = {
    {Qt::Key_Backspace, VK_BACKSPACE},
    {Qt::Key_Tab, VK_TAB},
    {Qt::Key_Backtab, VK_BACKTAB},
    {Qt::Key_Return, VK_NEWLINE},
    {Qt::Key_Shift, VK_SHIFT},
    {Qt::Key_Control, VK_CTRL},
    {Qt::Key_Space, VK_SPACE},
    {Qt::Key_Alt, VK_ALT},
    {Qt::Key_Escape, VK_ESC},
    {Qt::Key_PageUp, VK_PAGEUP},
    {Qt::Key_PageDown, VK_PAGEDOWN},
    {Qt::Key_End, VK_END},
    {Qt::Key_Home, VK_HOME},
    {Qt::Key_Left, VK_LEFT},
    {Qt::Key_Up, VK_UP},
    {Qt::Key_Right, VK_RIGHT},
    {Qt::Key_Down, VK_DOWN},
    {Qt::Key_Insert, VK_INSERT},
    {Qt::Key_Delete, VK_DELETE},
    {Qt::Key_Enter, VK_ENTER},
};

}  // namespace

USHORT VkFromQtKey(int qtKey) {
    // Needs both ranges to be consecutive: F5 is 4 past Key_F1 and becomes VK_F1 + 4.
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24) return USHORT(VK_F1 + (qtKey - Qt::Key_F1));
    for (const KeyPair& k : kKeys)
        if (k.qtKey == qtKey) return k.vk;
    return 0;
}

int QtKeyFromVk(USHORT vk) {
    if (vk >= VK_F1 && vk < VK_F1 + 24) return Qt::Key_F1 + (vk - VK_F1);
    for (const KeyPair& k : kKeys)
        if (k.vk == vk) return k.qtKey;
    return 0;
}

}  // namespace pm
