/*
 * Implements the device-output viewer: a tool bar of painted 48-pixel buttons that wrap into rows,
 * above a read-only, non-wrapping memo and a status bar. AddData adds a history entry and AddLines
 * appends to the last one. ShowPrintData takes entry PrnAct (1-based), keeps its raw text for
 * reprinting, runs a copy through ProcessESCText and shows the result; the paging buttons only
 * compute the index they pass to it. The caption is rebuilt after each change, from a template
 * when the type is "T". Settings are read in showEvent and written in hideEvent and the
 * destructor, in an ini section named by the form id.
 */
#include "VCL.ZTDevForm.h"

#include <QApplication>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontDialog>
#include <QKeyEvent>
#include <QLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStatusBar>
#include <QTextBlock>
#include <QToolButton>
#include <QVBoxLayout>
#include <array>
#include <memory>

#include "VCL.ZTFormLoader.h"
#include "VCL.ZTFormsCommon.h"
#include "ZTErrors.h"
#include "ZTFileUtils.h"
#include "ZTIniFilesBase.h"
#include "ZTJoin.h"
#include "ZTLineFormating.h"
#include "ZTLogBase.h"
#include "ZTMessageHooks.h"
#include "ZTSysUtils.h"
#include "ZTText.h"
#include "ZTXMLBase.Text.h"

namespace zt {

namespace {

const String kIniName = u"DevForm.ini";
// Section used when the form has no id, so all id-less forms share one set of settings.
const String kDefaultSection = u"Základní";
// RefreshCaption fills %FRMID%, %BONNR% and %BONCNT% from the form id, PrnAct and PrnCnt, the
// names it passes as its XML fields.
const String kDefaultFormCaption = u"Wurlo tisk %FRMID% [%BONNR%/%BONCNT%]";
// Log tag for settings errors, always logged with code 101.
const String kSettingsErrorText = u"DFRMIL";
const String kNoAnswerText = u"Chybná odpověď";
constexpr int kPictureSize = 48;
constexpr int kTenPrints = 10;

// ---- Pictures -----------------------------------------------------------

void DrawArrow(QPainter& p, bool aLeft, qreal x) {
  // A triangle with its tip at x + 9 * dir and its base at x - 7 * dir, spanning y 12 to 36. For a
  // left arrow at x = 24 the tip is at 15 and the base at 31.
  QPainterPath path;
  const qreal dir = aLeft ? -1 : 1;
  path.moveTo(x + dir * 9, 24);
  path.lineTo(x - dir * 7, 12);
  path.lineTo(x - dir * 7, 36);
  path.closeSubpath();
  p.drawPath(path);
}

// Leaves the grey 2-pixel pen set, so a caller that draws again after it must set its own pen, as
// the reprint and copy pictures do.
void DrawSheet(QPainter& p, const QRectF& r) {
  p.setBrush(Qt::white);
  p.drawRect(r);
  p.setPen(QPen(QColor(0x60, 0x60, 0x60), 2));
  for (qreal y = r.top() + 6; y < r.bottom() - 3; y += 6) p.drawLine(QPointF(r.left() + 5, y), QPointF(r.right() - 5, y));
}

// Draws in 48 x 48 coordinates. An index with no case draws nothing, which leaves a transparent
// icon.
void PaintPicture(QPainter& p, int aIndex) {
  const QColor blue(0x1E, 0x5A, 0xA8), green(0x2E, 0x8B, 0x3A), red(0xC0, 0x28, 0x28), dark(0x30, 0x30, 0x30);
  p.setPen(QPen(dark, 2));
  switch (aIndex) {
    case dfpReprint:
      p.setBrush(QColor(0xD0, 0xD0, 0xD0));
      p.drawRoundedRect(QRectF(6, 18, 36, 16), 3, 3);
      DrawSheet(p, QRectF(13, 4, 22, 16));
      p.setPen(QPen(dark, 2));
      DrawSheet(p, QRectF(13, 30, 22, 14));
      break;
    case dfpPrevious:
    case dfpNext:
      p.setBrush(blue);
      DrawArrow(p, aIndex == dfpPrevious, 24);
      break;
    // An arrow plus a bar on the side it points to: the left side for first, the right side for
    // last.
    case dfpFirst:
    case dfpLast:
      p.setBrush(blue);
      DrawArrow(p, aIndex == dfpFirst, 26);
      p.drawRect(aIndex == dfpFirst ? QRectF(11, 12, 4, 24) : QRectF(33, 12, 4, 24));
      break;
    // Two arrows at x 16 and 32, with "10" written under them.
    case dfpTenBack:
    case dfpTenForward:
      p.setBrush(blue);
      DrawArrow(p, aIndex == dfpTenBack, 16);
      DrawArrow(p, aIndex == dfpTenBack, 32);
      p.setPen(QPen(dark));
      p.setFont(QFont(QStringLiteral("Sans"), 8, QFont::Bold));
      p.drawText(QRectF(0, 36, 48, 12), Qt::AlignCenter, QStringLiteral("10"));
      break;
    case dfpClose:
      p.setPen(QPen(red, 6, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(12, 12), QPointF(36, 36));
      p.drawLine(QPointF(36, 12), QPointF(12, 36));
      break;
    // A minus sign, with a vertical stroke added to make a plus for "more functions".
    case dfpLessFunctions:
    case dfpMoreFunctions: {
      p.setBrush(green);
      p.drawEllipse(QRectF(4, 4, 40, 40));
      p.setPen(QPen(Qt::white, 5, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(14, 24), QPointF(34, 24));
      if (aIndex == dfpMoreFunctions) p.drawLine(QPointF(24, 14), QPointF(24, 34));
      break;
    }
    case dfpSave:
      p.setBrush(blue);
      p.drawRoundedRect(QRectF(6, 6, 36, 36), 3, 3);
      p.setBrush(Qt::white);
      p.drawRect(QRectF(13, 8, 22, 13));
      p.setBrush(QColor(0xD0, 0xD0, 0xD0));
      p.drawRect(QRectF(14, 28, 20, 12));
      break;
    case dfpClearAll:
      DrawSheet(p, QRectF(10, 6, 24, 32));
      p.setPen(QPen(red, 5, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(22, 26), QPointF(40, 44));
      p.drawLine(QPointF(40, 26), QPointF(22, 44));
      break;
    case dfpSelectAll:
      p.setBrush(QColor(0xB8, 0xD4, 0xF0));
      p.setPen(QPen(blue, 2, Qt::DashLine));
      p.drawRect(QRectF(6, 8, 36, 32));
      p.setPen(QPen(dark, 2));
      for (qreal y = 15; y < 38; y += 7) p.drawLine(QPointF(11, y), QPointF(37, y));
      break;
    case dfpCopy:
      p.setPen(QPen(dark, 2));
      DrawSheet(p, QRectF(6, 4, 24, 30));
      p.setPen(QPen(dark, 2));
      DrawSheet(p, QRectF(18, 14, 24, 30));
      break;
    case dfpFont:
      p.setPen(QPen(dark));
      p.setFont(QFont(QStringLiteral("Serif"), 26, QFont::Bold));
      p.drawText(QRectF(0, 0, 48, 40), Qt::AlignCenter, QStringLiteral("A"));
      p.setPen(QPen(red, 4));
      p.drawLine(QPointF(8, 42), QPointF(40, 42));
      break;
    case dfpInfo:
      p.setBrush(blue);
      p.drawEllipse(QRectF(4, 4, 40, 40));
      p.setPen(QPen(Qt::white));
      p.setFont(QFont(QStringLiteral("Serif"), 22, QFont::Bold));
      p.drawText(QRectF(4, 4, 40, 40), Qt::AlignCenter, QStringLiteral("i"));
      break;
    default:
      break;
  }
}

// ---- A tool bar that wraps its buttons into rows -------------------------

class TWrapLayout : public QLayout {
 public:
  // Constructing a QLayout with a parent widget installs it as that widget's layout, which is how
  // fToolBar->layout() finds it later.
  explicit TWrapLayout(QWidget* parent) : QLayout(parent) { setContentsMargins(2, 2, 2, 2); }
  // takeAt(0) returns nullptr once the list is empty, which ends the loop; the unique_ptr deletes
  // each taken item at the end of its iteration.
  ~TWrapLayout() override {
    // A layout owns its items.
    while (QLayoutItem* item = takeAt(0)) std::unique_ptr<QLayoutItem> owned(item);
  }
  void addItem(QLayoutItem* item) override { fItems.append(item); }
  int count() const override { return static_cast<int>(fItems.size()); }
  // QList::value gives nullptr for an index out of range, which is what itemAt must return there.
  QLayoutItem* itemAt(int index) const override { return fItems.value(index); }
  QLayoutItem* takeAt(int index) override {
    return index >= 0 && index < fItems.size() ? fItems.takeAt(index) : nullptr;
  }
  Qt::Orientations expandingDirections() const override { return {}; }
  // The row count depends on the width, so the parent asks heightForWidth, which runs Arrange
  // without moving anything.
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override { return Arrange(QRect(0, 0, width, 0), false); }
  void setGeometry(const QRect& rect) override {
    QLayout::setGeometry(rect);
    Arrange(rect, true);
  }
  // The largest single button plus margins, so the bar can narrow down to one button per row.
  QSize sizeHint() const override { return minimumSize(); }
  QSize minimumSize() const override {
    QSize size;
    for (const QLayoutItem* item : fItems) size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
  }

 private:
  // Places the items left to right and starts a new row when the next one would pass the right
  // edge. The row must already hold an item, so a button wider than the area still gets a row of
  // its own. With margins of 2 and width 204, the area runs from x 2 to 201; 72-pixel buttons land
  // at 2 and 74, and the third (146 + 72 > 202) wraps. Returns the used height: two rows of 70
  // give 72 + 70 + 2 = 144.
  int Arrange(const QRect& rect, bool aApply) const {
    const QMargins m = contentsMargins();
    const QRect area = rect.adjusted(m.left(), m.top(), -m.right(), -m.bottom());
    int x = area.x(), y = area.y(), rowHeight = 0;
    for (QLayoutItem* item : fItems) {
      // Hidden widgets report themselves empty, so buttons hidden by ApplyButtonVisibility take no
      // room.
      if (item->isEmpty()) continue;
      const QSize hint = item->sizeHint();
      if (x + hint.width() > area.right() + 1 && rowHeight > 0) {
        x = area.x();
        y += rowHeight;
        rowHeight = 0;
      }
      if (aApply) item->setGeometry(QRect(QPoint(x, y), hint));
      x += hint.width();
      rowHeight = std::max(rowHeight, hint.height());
    }
    return y + rowHeight - rect.y() + m.bottom();
  }
  QList<QLayoutItem*> fItems;
};

// ---- Helpers --------------------------------------------------------------

int FontStyleBits(const QFont& aFont) {
  // Bold and underline give 1 | 4 = 5, the integer stored under "fontstyle".
  return (aFont.bold() ? dfsBold : 0) | (aFont.italic() ? dfsItalic : 0) | (aFont.underline() ? dfsUnderline : 0) |
         (aFont.strikeOut() ? dfsStrikeOut : 0);
}

void SetFontStyleBits(QFont& aFont, int aBits) {
  aFont.setBold(aBits & dfsBold);
  aFont.setItalic(aBits & dfsItalic);
  aFont.setUnderline(aBits & dfsUnderline);
  aFont.setStrikeOut(aBits & dfsStrikeOut);
}

// Removes the trailing lines that are blank after trimming.
void DeleteTrailingBlankLines(QPlainTextEdit* aMemo) {
  // Each pass removes one trailing blank line, so a run of blank lines needs one pass per line.
  QTextDocument* doc = aMemo->document();
  while (doc->blockCount() > 0) {
    QTextBlock last = doc->lastBlock();
    if (!last.text().trimmed().isEmpty()) break;
    QTextCursor cursor(doc);
    // A lone remaining block has no line break before it, so the whole document is cleared
    // instead.
    if (doc->blockCount() == 1) {
      cursor.select(QTextCursor::Document);
      cursor.removeSelectedText();
      break;
    }
    // From the end of the line before it, so the line break goes too.
    cursor.setPosition(last.previous().position() + last.previous().length() - 1);
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
  }
}

}  // namespace

// The painter is ended before the pixmap goes into the icon, so all drawing is finished by then.
QIcon DevFormPicture(int aIndex) {
  QPixmap pm(kPictureSize, kPictureSize);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  PaintPicture(p, aIndex);
  p.end();
  return QIcon(pm);
}

// ---- Construction ----------------------------------------------------------

TDevForm::TDevForm(QWidget* aOwner, const String& aDevFormType, const String& aDevFormID)
    : QDialog(aOwner),
      fIniFileName(GetLocalDataDir() + kIniName),
      fFormLoader(std::make_unique<TFormLoader>()),
      fDevFormID(aDevFormID),
      fDevFormType(aDevFormType),
      fFormCaption(kDefaultFormCaption),
      fFontColor(clWindowText) {
  setObjectName(QStringLiteral("DevForm"));
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                 Qt::WindowCloseButtonHint);
  // The memo gets the stretch in the vertical layout, so the window's spare height goes to the
  // text.
  setMinimumSize(310, 610);
  resize(310, 610);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  fToolBar = new QWidget(this);
  fToolBar->setObjectName(QStringLiteral("ToolBar"));
  new TWrapLayout(fToolBar);
  layout->addWidget(fToolBar);
  mmoLines = new QPlainTextEdit(this);
  mmoLines->setObjectName(QStringLiteral("mmoLines"));
  mmoLines->setReadOnly(true);
  mmoLines->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  mmoLines->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  mmoLines->setLineWrapMode(QPlainTextEdit::NoWrap);
  layout->addWidget(mmoLines, 1);
  fStatusBar = new QStatusBar(this);
  fStatusBar->setObjectName(QStringLiteral("StatusBar"));
  layout->addWidget(fStatusBar);
  // Starts with the system fixed-width font; LoadSettings may replace it when the form is shown.
  ApplyFont(QFontDatabase::systemFont(QFontDatabase::FixedFont), fFontColor);
  // Must run before SetReprintDeviceID below, which uses fReprintButton.
  BuildToolBar();

  // Only the task-bar flag is read here; on an error it is logged and the flag stays false.
  try {
    String value;
    TMemIniFileZT ini(fIniFileName);
    IniReadSetting(&ini, SettingsSection(), u"ShowOnTaskBar", u"0", 0, value);
    fShowOnTaskBar = TextToBoolDef(value, false);
  } catch (const Exception& E) {
    LogExceptionText(E, kSettingsErrorText, 101);
  }
  // A window without a parent gets its own task-bar button.
  if (fShowOnTaskBar && parentWidget()) setParent(nullptr, windowFlags());
  // Starts with no reprint device, so the reprint button starts disabled.
  SetReprintDeviceID(String());
  RefreshCaption();
}

// hideEvent saves too; this also covers a form destroyed while it is still shown.
TDevForm::~TDevForm() {
  if (!fDevFormID.empty()) SaveSettings();
}

// The buttons enter the wrap layout in this order. The first five are always visible; the rest
// show only while more functions are on.
void TDevForm::BuildToolBar() {
  AddButton(u"Další funkce", dfpMoreFunctions, true, [this] { ToggleMoreFunctions(); });
  // fButtons.back() is the entry AddButton has just pushed.
  fMoreButton = fButtons.back().Button;
  AddButton(u"Vytisknout kopii", dfpReprint, true, [this] { Reprint(); });
  fReprintButton = fButtons.back().Button;
  AddButton(u"Předchozí tisk", dfpPrevious, true, [this] { ShowPrevious(); });
  AddButton(u"Následující tisk", dfpNext, true, [this] { ShowNext(); });
  QToolButton* close = AddButton(u"&Zruš && Zavři", dfpClose, true, [this] { CloseForm(); });
  AddButton(u"První tisk", dfpFirst, false, [this] { ShowFirst(); });
  AddButton(u"O 10 tisků zpět", dfpTenBack, false, [this] { ShowTenBack(); });
  AddButton(u"O 10 tisků vpřed", dfpTenForward, false, [this] { ShowTenForward(); });
  AddButton(u"Poslední tisk", dfpLast, false, [this] { ShowLast(); });
  QToolButton* save = AddButton(u"&Ulož", dfpSave, false, [this] { SaveWithDialog(); });
  AddButton(u"Vymazat paměť všech tisků", dfpClearAll, false, [this] { ClearAllPrints(); });
  QToolButton* all = AddButton(u"Označit vše", dfpSelectAll, false, [this] { mmoLines->selectAll(); });
  QToolButton* copy = AddButton(u"Kopírovat", dfpCopy, false, [this] { mmoLines->copy(); });
  AddButton(u"Nastavení písma", dfpFont, false, [this] { ChooseFont(); });
  QToolButton* info = AddButton(u"&Informace...", dfpInfo, false, [this] { ShowInformation(); });

  // The shortcuts work whether or not their buttons show.
  const auto shortcut = [this](QToolButton* aButton, std::initializer_list<QKeySequence> aKeys) {
    // The action belongs to the dialog, not to the button, so hiding a button leaves its keys
    // working.
    auto* action = new QAction(this);
    action->setShortcuts(QList<QKeySequence>(aKeys));
    action->setShortcutContext(Qt::WindowShortcut);
    connect(action, &QAction::triggered, aButton, &QToolButton::click);
    addAction(action);
    // Only the first key is named; the close button's tooltip ends with its Escape key, not with
    // F8.
    aButton->setToolTip(aButton->toolTip() + QStringLiteral(" (") +
                        QList<QKeySequence>(aKeys).first().toString(QKeySequence::NativeText) + QStringLiteral(")"));
  };
  shortcut(close, {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::Key_F8)});
  shortcut(save, {QKeySequence(Qt::Key_F2)});
  shortcut(all, {QKeySequence(Qt::CTRL | Qt::Key_A)});
  shortcut(copy, {QKeySequence(Qt::CTRL | Qt::Key_C)});
  shortcut(info, {QKeySequence(Qt::Key_F1)});
  // fMorePicture starts as "more", so the extra buttons begin hidden.
  ApplyButtonVisibility();
}

QToolButton* TDevForm::AddButton(const String& aCaption, int aPicture, bool aAlwaysVisible,
                                 const std::function<void()>& aAction) {
  auto* button = new QToolButton(fToolBar);
  button->setText(ToQ(aCaption));
  // Removes the mnemonic marks but keeps a doubled "&" as one: "&Zruš && Zavři" becomes "Zruš &
  // Zavři". The \x01 holds the literal "&" while single ones are dropped.
  button->setToolTip(ToQ(StringReplaceAll(StringReplaceAll(aCaption, u"&&", u"\x01", false), u"&", u"", false))
                         .replace(QChar(1), QChar(u'&')));
  button->setIcon(DevFormPicture(aPicture));
  button->setIconSize(QSize(kPictureSize, kPictureSize));
  button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  button->setAutoRaise(true);
  button->setMinimumWidth(72);
  // Clicking a button leaves the keyboard focus on the memo.
  button->setFocusPolicy(Qt::NoFocus);
  // With this as the context object, the connection ends when the dialog is destroyed.
  connect(button, &QToolButton::clicked, this, aAction);
  fToolBar->layout()->addWidget(button);
  fButtons.push_back({button, aPicture, aAlwaysVisible});
  return button;
}

// The toggle button changes picture, so both of its indexes lead to it. Other indexes give the
// first button with that picture, or nullptr.
QToolButton* TDevForm::Button(int aPicture) const {
  if (aPicture == dfpMoreFunctions || aPicture == dfpLessFunctions) return fMoreButton;
  for (const TToolButtonInfo& b : fButtons)
    if (b.Picture == aPicture) return b.Button;
  return nullptr;
}

// The toggle shows the "less" picture exactly while the extra buttons are visible.
bool TDevForm::MoreFunctionsShown() const { return fMorePicture == dfpLessFunctions; }

// The layout is invalidated so the wrap layout recomputes its rows and height for the new set of
// visible buttons.
void TDevForm::ApplyButtonVisibility() {
  for (const TToolButtonInfo& b : fButtons) b.Button->setVisible(b.AlwaysVisible || MoreFunctionsShown());
  fToolBar->layout()->invalidate();
  fToolBar->updateGeometry();
}

// ---- History ---------------------------------------------------------------

void TDevForm::AddData(const String& MemoData) {
  // The new entry becomes current: after the third AddData, PrnCnt and PrnAct are both 3.
  fPrintData.push_back({MemoData});
  PrnCnt = static_cast<int>(fPrintData.size());
  PrnAct = PrnCnt;
  ShowPrintData(PrnAct);
}

// The added text always starts with CR LF, so text added to an empty history begins with a line
// break. The last entry is then shown and becomes current.
void TDevForm::AddLines(const String& aLines) {
  if (fPrintData.empty()) fPrintData.push_back({});
  fPrintData.back().data += u"\r\n" + aLines;
  PrnCnt = static_cast<int>(fPrintData.size());
  ShowPrintData(PrnCnt);
}

// The caption is left as it was; ClearAllPrints follows this with ShowPrintData(0) to refresh it.
void TDevForm::ClearHistory() {
  fPrintData.clear();
  PrnCnt = 0;
  PrnAct = 0;
  fActualDataWithESC.clear();
  mmoLines->clear();
}

// n = 0 keeps the current index. An empty history sets both counters to 0. Any other n is taken as
// given.
void TDevForm::ShowPrintData(int n) {
  if (fPrintData.empty()) {
    PrnAct = 0;
    PrnCnt = 0;
  } else {
    PrnCnt = static_cast<int>(fPrintData.size());
    if (n != 0) PrnAct = n;
  }
  mmoLines->clear();
  // An index outside 1..PrnCnt shows an empty text.
  fActualDataWithESC = PrnAct >= 1 && PrnAct <= PrnCnt ? fPrintData[PrnAct - 1].data : String();
  String text = fActualDataWithESC;
  // Only a copy is processed; the raw text stays in fActualDataWithESC for Reprint.
  ProcessESCText(text, DevPrintOptions, true, true, -1, ESCData);
  mmoLines->setPlainText(ToQLines(text));
  DeleteTrailingBlankLines(mmoLines);
  // Focus is only requested while visible; changeEvent moves the focus once the window is
  // activated.
  if (isVisible()) mmoLines->setFocus();
  mmoLines->moveCursor(QTextCursor::End);
  RefreshCaption();
}

// The steps are clamped to 1..PrnCnt. With PrnAct 4 and PrnCnt 12, ten forward gives min(14, 12) =
// 12 and ten back gives max(-6, 1) = 1.
void TDevForm::ShowPrevious() { ShowPrintData(std::max(PrnAct - 1, 1)); }
// With an empty history min(1, 0) = 0, which ShowPrintData treats as "stay".
void TDevForm::ShowNext() { ShowPrintData(std::min(PrnAct + 1, PrnCnt)); }
void TDevForm::ShowFirst() { ShowPrintData(1); }
void TDevForm::ShowLast() { ShowPrintData(PrnCnt); }
void TDevForm::ShowTenBack() { ShowPrintData(std::max(PrnAct - kTenPrints, 1)); }
void TDevForm::ShowTenForward() { ShowPrintData(std::min(PrnAct + kTenPrints, PrnCnt)); }

void TDevForm::FocusLinesAtEnd() {
  mmoLines->setFocus();
  mmoLines->moveCursor(QTextCursor::End);
}

// ---- Properties ------------------------------------------------------------

void TDevForm::RunForm() {
  // raise and activateWindow bring an already open form to the front as well.
  show();
  raise();
  activateWindow();
}

void TDevForm::SetDevFormType(const String& aValue) {
  fDevFormType = aValue;
  RefreshCaption();
}

void TDevForm::SetDevFormParams(const String& aValue) { fDevFormParams = aValue; }

void TDevForm::SetReprintDeviceID(const String& aValue) {
  fReprintDeviceID = aValue;
  // The button is enabled exactly when the id is not empty.
  fReprintButton->setEnabled(!fReprintDeviceID.empty());
}

void TDevForm::RefreshCaption() {
  // Caption without a template: "INFO" without an id, else "ID: [id]".
  String caption = fDevFormID.empty() ? String(u"INFO") : u"ID: [" + fDevFormID + u"]";
  if (fDevFormType == u"T") {
    try {
      String xml, joined;
      // The XML field names are the template's placeholder names, and the values are the id and
      // both counters.
      XmlDocFromNameValues({Variant(u"FRMID"), Variant(u"BONNR"), Variant(u"BONCNT")},
                           {Variant(fDevFormID), Variant(PrnAct), Variant(PrnCnt)}, xml);
      JoinTemplateData(fFormCaption, xml, nullptr, joined);
      caption = joined;
    } catch (const Exception&) {
      // A failing template falls back to the plain id caption instead of raising an error.
      caption = u"ID: [" + fDevFormID + u"]";
    }
  }
  FrmCaption = caption;
  setWindowTitle(ToQ(FrmCaption));
}

// ---- Actions ---------------------------------------------------------------

void TDevForm::Reprint() {
  // Without a handler, the click does nothing.
  if (!fOnReprint) return;
  // The form is disabled for the call, so another reprint cannot start meanwhile. Every catch
  // falls through to the re-enabling below.
  fToolBar->setEnabled(false);
  setEnabled(false);
  String result;
  try {
    fOnReprint(this, fReprintDeviceID, result, fActualDataWithESC);
    // A result that is not OK is shown with its error code (2 when none is given) and its text, or
    // the default error text.
    if (!ResultParIsOK(result))
      ShowErrorHooked(nullptr, ResultParGetErrCodeDef(result, 2), ResultParGetErrTextDef(result, kNoAnswerText, u"OK"),
                      String(), gsfePrepareErrStr);
  } catch (const Exception& E) {
    // An exception must not cross the event loop: it is shown as the
    // application would show it.
    ShowErrorHooked(nullptr, 0, E.Message(), String(), gsfeGetTextAsIs);
  } catch (const std::exception& E) {
    // The std::exception text is read as local 8-bit.
    ShowErrorHooked(nullptr, 0, String(QString::fromLocal8Bit(E.what()).toStdU16String()), String(),
                    gsfeGetTextAsIs);
  }
  setEnabled(true);
  fToolBar->setEnabled(true);
}

void TDevForm::ClearAllPrints() {
  // Nothing is cleared unless the user confirms.
  if (!ConfirmHooked(nullptr, u"Vymazat tiskovou historii?", true)) return;
  ClearHistory();
  // On the now-empty history this resets the counters, clears the text and refreshes the caption.
  ShowPrintData(0);
}

void TDevForm::ToggleMoreFunctions() {
  // Swaps between the two pictures; MoreFunctionsShown reads this field, so the visibility below
  // follows it.
  fMorePicture = fMorePicture == dfpMoreFunctions ? dfpLessFunctions : dfpMoreFunctions;
  fMoreButton->setIcon(DevFormPicture(fMorePicture));
  ApplyButtonVisibility();
}

void TDevForm::ShowInformation() {
  ShowMessageHooked(nullptr, u"[ESC] pro uzavření okna\r[F2] pro uložení textu do souboru");
}

void TDevForm::SaveWithDialog() {
  QFileDialog dialog(this, QStringLiteral("Save File..."));
  dialog.setObjectName(QStringLiteral("SaveDialog"));
  // The Qt dialog is used instead of the platform's.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setDefaultSuffix(QStringLiteral("txt"));
  dialog.setNameFilters({QStringLiteral("Text Files (*.txt)"), QStringLiteral("All Files (*.*)")});
  // Cancelling, or a dialog with no selected file, writes nothing.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  SaveLinesToFile(FromQ(dialog.selectedFiles().first()));
}

// Each memo line is written followed by CR LF, so "A\nB" becomes "A\r\nB\r\n". An empty memo
// writes an empty file.
bool TDevForm::SaveLinesToFile(const String& aFileName) {
  String text;
  const QStringList lines = mmoLines->toPlainText().split(QChar(u'\n'));
  if (!mmoLines->toPlainText().isEmpty())
    for (const QString& line : lines) text += FromQ(line) + u"\r\n";
  String errText;
  if (AnsiStringToFile(text, aFileName, errText)) return true;
  ShowErrorHooked(nullptr, 0, errText, String(), gsfeGetTextAsIs);
  return false;
}

void TDevForm::ChooseFont() {
  QFontDialog dialog(mmoLines->font(), this);
  dialog.setObjectName(QStringLiteral("FontDialog"));
  dialog.setOption(QFontDialog::DontUseNativeDialog);
  // Only the font changes; the color stays as it was.
  if (dialog.exec() == QDialog::Accepted) ApplyFont(dialog.selectedFont(), fFontColor);
}

void TDevForm::CloseForm() {
  // A modal form ends its exec through reject; a modeless one is closed.
  if (isModal())
    reject();
  else
    close();
}

void TDevForm::reject() {
  // A modeless form is only hidden, so it keeps its history for the next RunForm, and hideEvent
  // still saves its settings.
  if (isModal())
    QDialog::reject();
  else
    hide();
}

void TDevForm::ApplyFont(const QFont& aFont, TColor aColor) {
  mmoLines->setFont(aFont);
  fFontColor = aColor;
  // When the color converts to an invalid QColor, the application's text color is used.
  const QColor color = BGRToQColor(aColor);
  SetPaletteColor(mmoLines, QPalette::Text, color.isValid() ? color : QApplication::palette().color(QPalette::Text));
}

// ---- Events ----------------------------------------------------------------

void TDevForm::showEvent(QShowEvent* event) {
  // Settings are reloaded on every show, before the window appears.
  LoadSettings();
  QDialog::showEvent(event);
}

void TDevForm::hideEvent(QHideEvent* event) {
  QDialog::hideEvent(event);
  // Without an id nothing is saved, as in the destructor.
  if (!fDevFormID.empty()) SaveSettings();
}

void TDevForm::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  // On each activation the button visibility is applied again and the caret goes to the end of the
  // text.
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
    ApplyButtonVisibility();
    FocusLinesAtEnd();
  }
}

void TDevForm::keyPressEvent(QKeyEvent* event) {
  // Only plain Escape closes the form; Escape with modifiers goes to QDialog.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    CloseForm();
    return;
  }
  QDialog::keyPressEvent(event);
}

// ---- Settings --------------------------------------------------------------

String TDevForm::SettingsSection() const { return fDevFormID.empty() ? kDefaultSection : fDevFormID; }

void TDevForm::LoadSettings() {
  // Every key is read with the current value as its default, so a missing key keeps what the form
  // already has.
  try {
    const String section = SettingsSection();
    TMemIniFileZT ini(fIniFileName);
    fFormLoader->InitSectionName = section;
    // The form loader reads the dialog's own stored values from the same section.
    fFormLoader->LoadFormIniObj(&ini, this, {});
    QFont font = mmoLines->font();
    font.setFamily(ToQ(ini.ReadString(section, u"fontname", FromQ(font.family()))));
    const int size = ini.ReadInteger(section, u"fontsize", font.pointSize());
    // A size of 0 or less is ignored.
    if (size > 0) font.setPointSize(size);
    TColor color = fFontColor;
    // An unreadable color text falls back to fFontColor.
    TryTextToColor(ini.ReadString(section, u"fontcolor", ColorToText(fFontColor, false)), color, fFontColor);
    SetFontStyleBits(font, ini.ReadInteger(section, u"fontstyle", FontStyleBits(font)));
    // The charset is read and written back; the font shown here does not use it.
    fFontCharset = ini.ReadInteger(section, u"fontcharset", fFontCharset);
    ApplyFont(font, color);
    // The caption template may come from the ini file, and the caption is rebuilt from it at once.
    fFormCaption = ini.ReadString(section, u"FormCaption", fFormCaption);
    RefreshCaption();
  } catch (const Exception& E) {
    LogExceptionText(E, kSettingsErrorText, 101);
  }
}

void TDevForm::SaveSettings() {
  // Errors are logged and never reach the caller, since this also runs from the destructor and
  // hideEvent.
  try {
    const String section = SettingsSection();
    // The local-data folder is created first, so the file can be written on the first run.
    ForceDirectories(ExtractFilePath(fIniFileName));
    TMemIniFileZT ini(fIniFileName);
    // With auto-save off, all the writes below reach the file in the single UpdateFile call.
    ini.SetAutoSave(false);
    fFormLoader->InitSectionName = section;
    bool changed = false;
    fFormLoader->SaveFormIniObj(&ini, this, {}, changed);
    const QFont font = mmoLines->font();
    ini.WriteString(section, u"fontname", FromQ(font.family()));
    ini.WriteInteger(section, u"fontsize", font.pointSize());
    ini.WriteString(section, u"fontcolor", ColorToText(fFontColor, false));
    ini.WriteInteger(section, u"fontstyle", FontStyleBits(font));
    ini.WriteInteger(section, u"fontcharset", fFontCharset);
    ini.WriteString(section, u"FormCaption", fFormCaption);
    ini.UpdateFile();
  } catch (const Exception& E) {
    LogExceptionText(E, kSettingsErrorText, 101);
  }
}

}  // namespace zt
