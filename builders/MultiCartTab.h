#pragma once
// Tab 0, the GBA + NES multi-cart: the NES game list List1 with its size label Label9, and the GBA
// game slot held with Label1. Adding the GBA game and the build itself attach here as well.
#include <QString>

#include "GameListTab.h"

class QAbstractButton;

namespace cartsmith {

class AddNes;

// The one GBA game of the multi-cart.
struct GbaGameSlot {
    QString path;            // the prepared copy TEMPGBA.GBA; also Label1's tooltip
    QString paddedBaseName;  // base name of the chosen file and 30 blanks; kept across a clear
};

class MultiCartTab : public builders::GameListTab {
    Q_OBJECT

public:
    explicit MultiCartTab(AddNes& form);
    ~MultiCartTab() override;

    const GbaGameSlot& gbaSlot() const { return slot_; }
    // Puts a prepared game into the slot: its path, name and caption, and opens the list buttons.
    void FillGbaSlot(const QString& caption, const QString& copyPath, const QString& paddedBaseName);

    void ClearMultiCartTab();

protected:
    std::optional<std::int64_t> TallyOf(const std::vector<std::string>& games) const override;
    void ListEmptiedByRemove() override;

private:
    // The buttons that need a GBA game in the slot are enabled exactly when Command5 is not.
    void SetSlotFilled(bool filled);

    GbaGameSlot slot_;
    QLabel* gbaLabel_;
    QAbstractButton* addGba_;
    QAbstractButton* addNes_;
    QAbstractButton* remove_;
    QAbstractButton* sort_;
    QAbstractButton* clearAll_;
    QAbstractButton* build_;
};

}  // namespace cartsmith
