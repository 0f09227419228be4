#include "MultiCartTab.h"

#include <QAbstractButton>
#include <QLabel>
#include <QListWidget>

#include "AddNes.h"
#include "SizeTally.h"

namespace cartsmith {

MultiCartTab::MultiCartTab(AddNes& form)
    : GameListTab(form, "List1", "VScroll1", "Label9"),
      gbaLabel_(builders::Control<QLabel>(form, "Label1")),
      addGba_(builders::Control<QAbstractButton>(form, "Command5")),
      addNes_(builders::Control<QAbstractButton>(form, "Command1")),
      remove_(builders::Control<QAbstractButton>(form, "Command2")),
      sort_(builders::Control<QAbstractButton>(form, "Command14")),
      clearAll_(builders::Control<QAbstractButton>(form, "Command6")),
      build_(builders::Control<QAbstractButton>(form, "Command3")) {
    connect(addNes_, &QAbstractButton::clicked, this, [this] { AddNesGames(); });
    connect(remove_, &QAbstractButton::clicked, this, [this] { RemoveSelectedGame(); });
    connect(sort_, &QAbstractButton::clicked, this, [this] { SortGameList(); });
    connect(clearAll_, &QAbstractButton::clicked, this, [this] { ClearMultiCartTab(); });
    form.hooks().clearMultiCartTab = [this] { ClearMultiCartTab(); };
}

// The window may outlive its tabs; it must not call into a tab that is gone.
MultiCartTab::~MultiCartTab() { form_.hooks().clearMultiCartTab = nullptr; }

std::optional<std::int64_t> MultiCartTab::TallyOf(const std::vector<std::string>& games) const {
    return VavUvaDi::MultiCartTally(builders::Utf8(slot_.path), games);
}

void MultiCartTab::ListEmptiedByRemove() {
    // The emulator image no longer counts: the tally falls back to the GBA game alone.
    tally_.bytes -= VavUvaDi::kEmulatorImageLength;
    ShowTally();
}

void MultiCartTab::SetSlotFilled(bool filled) {
    addGba_->setEnabled(!filled);
    for (QAbstractButton* button : {clearAll_, addNes_, remove_, build_}) button->setEnabled(filled);
}

void MultiCartTab::FillGbaSlot(const QString& caption, const QString& copyPath,
                               const QString& paddedBaseName) {
    gbaLabel_->setText(caption);
    slot_.path = copyPath;
    gbaLabel_->setToolTip(copyPath);
    slot_.paddedBaseName = paddedBaseName;
    SetSlotFilled(true);
}

void MultiCartTab::ClearMultiCartTab() {
    gbaLabel_->setText(form_.message(11));
    slot_.path.clear();
    gbaLabel_->setToolTip(QString());
    sizeLabel_->clear();
    list_->clear();
    tally_.bytes = 0;
    SetSlotFilled(false);
}

}  // namespace cartsmith
