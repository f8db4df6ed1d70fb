/*
 * Builds and runs message and input dialogs. With a timeout, TFormTimeout ticks every 100 ms
 * during its modal loop and writes the time left into the default button's caption, or the title
 * when there is no such button. When time runs out it ends with that button's result.
 * TMessageFormZT is laid out in two passes: Measure computes every size from the font's dialog
 * units and the text, then AddIcon, AddMessage and AddButtons place widgets at fixed geometry from
 * that TLayout. MessageDlgTimeoutZT and InputQueryEx run their dialog on the GUI thread and return
 * mrNone or false without showing anything when running as a service or without a QApplication.
 */
#include "VCL.ZTFormTimeout.h"

#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTimer>

#include "VCL.ZTFormsCommon.h"
#include "VCL.ZTWinMessages.h"
#include "ZTConsts.h"
#include "ZTLog.Data.h"
#include "ZTLogBase.h"
#include "ZTSysUtils.h"
#include "ZTText.h"

namespace zt {

namespace {

// Indexed by TMsgDlgBtn, so the order must match that enumeration. Name becomes the button's
// object name, and Caption its text, with "&" marking the accelerator.
const TMsgDlgButtonInfo kButtons[] = {
    {u"Yes", u"&Ano", mrYes},           {u"No", u"&Ne", mrNo},
    {u"OK", u"&OK", mrOk},              {u"Cancel", u"&Zrušit", mrCancel},
    {u"Abort", u"$Přerušit", mrAbort},  {u"Retry", u"Opa&kovat", mrRetry},
    {u"Ignore", u"&Ignorovat", mrIgnore}, {u"All", u"&Vše", mrAll},
    {u"NoToAll", u"N&e vše", mrNoToAll}, {u"YesToAll", u"An&o vše", mrYesToAll},
    {u"Help", u"Nápo&věda", mrHelp},    {u"Close", u"Zavří&t", mrClose},
};
// Must equal the number of entries in kButtons; the loops and range checks use it.
constexpr int kButtonCount = 12;

const char16_t kModalError[] = u"Cannot make a visible window modal";
const char16_t kInputQueryLog[] = u"InputQueryEx:";

// The count-down after a caption: " [2.9]".
String CountDownText(int64_t remainingMs) {
  // Rounds to the nearest tenth: 2949 ms gives 29 tenths, " [2.9]", and 2950 ms gives " [3.0]".
  const int64_t tenths = (remainingMs + 50) / 100;
  return u" [" + IntToStr(tenths / 10) + u"." + IntToStr(tenths % 10) + u"]";
}

// Accelerator marks are removed before a caption is measured or copied as text.
QString StripAmpersands(const QString& s) {
  QString r = s;
  r.remove(QLatin1Char('&'));
  return r;
}

QStyle::StandardPixmap IconFor(TMsgDlgType aType) {
  switch (aType) {
    case mtWarning: return QStyle::SP_MessageBoxWarning;
    case mtError: return QStyle::SP_MessageBoxCritical;
    case mtInformation: return QStyle::SP_MessageBoxInformation;
    // Confirmation and other types get the question icon; mtCustom gets no icon, as decided in
    // Measure.
    default: return QStyle::SP_MessageBoxQuestion;
  }
}

QRect AvailableDesktop() {
  QRect r;
  // The bounding box of all screens, using whole screens rather than work areas.
  for (QScreen* s : QGuiApplication::screens()) r = r.united(s->geometry());
  return r;
}

bool LiesOnMonitor(const QRect& r) {
  for (QScreen* s : QGuiApplication::screens())
    if (s->geometry().intersects(r)) return true;
  return false;
}

// Component names match as the platform matches them: ignoring case.
bool SameName(const QObject* aObject, const char16_t* aName) {
  return aObject->objectName().compare(QString::fromUtf16(aName), Qt::CaseInsensitive) == 0;
}

// The requested default when it is among the buttons, else OK, Yes,
// Cancel, OK.
int ChooseDefaultButton(TMsgDlgButtons aButtons, int aRequested) {
  // Worked case: requested mbHelp with only Yes and No present falls to mbYes. When none of OK,
  // Yes and Cancel is present, mbOK is returned anyway, and AddButtons then marks no button as
  // default.
  if (aRequested >= 0 && aRequested < kButtonCount && aButtons.Contains(static_cast<TMsgDlgBtn>(aRequested)))
    return aRequested;
  for (TMsgDlgBtn b : {mbOK, mbYes, mbCancel})
    if (aButtons.Contains(b)) return b;
  return mbOK;
}

// Centred over the owner window, kept off the desktop's left and top
// edges, when that place lies on a monitor; else centred on the screen.
void PlaceOverOwner(QWidget* aForm, QWidget* aOwner) {
  const QRect ownerRect = aOwner ? aOwner->frameGeometry() : QRect();
  // No owner, or an owner with no area, centres the dialog on the screen.
  if (ownerRect.width() <= 0 || ownerRect.height() <= 0) {
    CentreOnScreen(aForm);
    return;
  }
  QRect r(QPoint(0, 0), aForm->size());
  r.moveCenter(ownerRect.center());
  const QRect desktop = AvailableDesktop();
  // Only the left and top edges are clamped; a dialog that then lies on no screen is centred
  // instead.
  r.moveLeft(std::max(r.left(), desktop.left()));
  r.moveTop(std::max(r.top(), desktop.top()));
  if (LiesOnMonitor(r))
    aForm->move(r.topLeft());
  else
    CentreOnScreen(aForm);
}

}  // namespace

// There is no range check: aBtn must be below kButtonCount.
const TMsgDlgButtonInfo& MsgDlgButtonInfo(TMsgDlgBtn aBtn) { return kButtons[static_cast<int>(aBtn)]; }

String MsgDlgTypeCaption(TMsgDlgType aType) {
  switch (aType) {
    case mtWarning: return u"Varování";
    case mtError: return u"Chyba";
    case mtInformation: return u"Informace";
    case mtConfirmation: return u"Potvrzení";
    // mtCustom and any other type take the application's name.
    default: return FromQ(QApplication::applicationName());
  }
}

// ---- TFormTimeout ----------------------------------------------------------

TFormTimeout::TFormTimeout(QWidget* parent) : QDialog(parent) {}

void TFormTimeout::SetModalResult(int aResult) {
  fModalResult = aResult;
  // mrNone, or a hidden dialog, only stores the value; otherwise done() ends the running exec with
  // it.
  if (aResult != mrNone && isVisible()) done(aResult);
}

// Escape and the window's close button come here, so they end with the subclass's cancel result
// rather than QDialog's Rejected.
void TFormTimeout::reject() { SetModalResult(CancelResult()); }

QPushButton* TFormTimeout::FindDefaultButton() const {
  auto byName = [this](const char16_t* name) -> QPushButton* {
    for (QPushButton* b : findChildren<QPushButton*>(Qt::FindDirectChildrenOnly))
      if (SameName(b, name)) return b;
    return nullptr;
  };
  if (DefaultButtonLink >= 0 && DefaultButtonLink < kButtonCount)
    if (QPushButton* b = byName(kButtons[DefaultButtonLink].Name)) return b;
  // Names match ignoring case, so "YES" finds the "Yes" button; only direct children are searched.
  for (const char16_t* name : {u"Cancel", u"OK", u"YES"})
    if (QPushButton* b = byName(name)) return b;
  return nullptr;
}

int TFormTimeout::ShowModalTimeout(int64_t fTimeout) {
  // As a service no dialog is shown and mrNone is returned at once.
  if (IsRunningAsService()) return mrNone;
  fModalResult = mrNone;
  if (fTimeout <= 0) {
    const int r = exec();
    // A result set through SetModalResult takes precedence over exec's own return code.
    return fModalResult != mrNone ? fModalResult : r;
  }
  // The count-down requires the dialog to be hidden, enabled and not already modal before exec.
  if (isVisible() || !isEnabled() || isModal()) throw Exception(kModalError);

  QPushButton* button = FindDefaultButton();
  const QString remembered = button ? button->text() : windowTitle();
  auto setCaption = [&](const QString& text) {
    if (button)
      button->setText(text);
    else
      setWindowTitle(text);
  };
  // The default button's result; Cancel when there is none.
  int timeoutResult = mrCancel;
  // The count-down ends with the result of the button it is shown on, found by matching the
  // button's name against the table.
  if (button)
    for (const auto& info : kButtons)
      if (SameName(button, info.Name)) timeoutResult = info.ModalResult;

  // Every 100 ms step shows the time left, so the first caption is the time
  // after one step.
  const uint64_t start = GetTickCount64Ex();
  QTimer tick;
  tick.setInterval(100);
  auto step = [&] {
    // A termination request restores the caption first, then ends the dialog as Cancel.
    if (IsTerminationRequested()) {
      setCaption(remembered);
      SetModalResult(mrCancel);
      return;
    }
    // Signed arithmetic, so a tick arriving after the deadline gives a negative value rather than
    // wrapping.
    const int64_t remaining = static_cast<int64_t>(start) + fTimeout - static_cast<int64_t>(GetTickCount64Ex());
    if (remaining > 0) {
      setCaption(remembered + ToQ(CountDownText(remaining)));
      return;
    }
    setCaption(remembered);
    SetModalResult(timeoutResult);
  };
  // The timer lives on the stack and the lambda captures locals by reference. Both stay valid
  // because exec() blocks here until the dialog ends, and tick.stop() follows it.
  connect(&tick, &QTimer::timeout, this, step);
  tick.start();
  const int r = exec();
  tick.stop();
  // Restores the caption also when a button ended the dialog before the timeout.
  setCaption(remembered);
  return fModalResult != mrNone ? fModalResult : r;
}

// ---- TFormFocus ------------------------------------------------------------

TFormFocus::TFormFocus(QWidget* parent) : QDialog(parent) {}

void TFormFocus::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Focus is set after the base show so that it is not overridden when the dialog takes focus;
  // InputQueryEx relies on this for its edit.
  if (FocusControlOnShowLink) FocusControlOnShowLink->setFocus(Qt::OtherFocusReason);
}

// ---- TMessageFormZT --------------------------------------------------------

// Sizes from the dialog units of the font; the text word-wrapped in half the
// screen's width.
struct TMessageFormZT::TLayout {
  // Values are in pixels, converted from dialog units of the dialog's font.
  int HMargin = 0, VMargin = 0, HSpacing = 0, VSpacing = 0;
  int ButtonWidth = 0, ButtonHeight = 0, ButtonSpacing = 0;
  // The count-down's width: the default button is that much wider.
  int CountDown = 0;
  // Width of all buttons and their spacing, plus the count-down.
  int ButtonRow = 0;
  bool HasIcon = false;
  // The message's bounding rectangle after word wrapping.
  QRect Text;
  int TextBlockHeight = 0;
  int ClientWidth = 0, ClientHeight = 0;
};

TMessageFormZT::TMessageFormZT(QWidget* parent) : TFormTimeout(parent) {
  // Starts from the platform's message box font, which SetFontAndColor may replace.
  setFont(QApplication::font("QMessageBox"));
}

QPushButton* TMessageFormZT::Button(TMsgDlgBtn aBtn) const {
  // nullptr when that button was not created.
  return findChild<QPushButton*>(QString::fromUtf16(kButtons[aBtn].Name), Qt::FindDirectChildrenOnly);
}

int TMessageFormZT::CancelResult() const { return fCancelResult; }

String TMessageFormZT::CopyText() const {
  const String br = u"\r\n";
  // Example with title "Chyba", message "Disk full" and OK alone: a line of 27 dashes, "Chyba",
  // dashes, "Disk full", dashes, "OK   ", dashes, each line ending in CRLF.
  const String dashes = String(27, u'-') + br;
  String buttons;
  for (QPushButton* b : fButtons) buttons += FromQ(StripAmpersands(b->text())) + u"   ";
  return dashes + FromQ(windowTitle()) + br + dashes + fMessageText + br + dashes + buttons + br + dashes;
}

void TMessageFormZT::keyPressEvent(QKeyEvent* event) {
  // The copy shortcut copies the whole dialog as text; other keys, Escape among them, go to the
  // base dialog.
  if (event->matches(QKeySequence::Copy)) {
    if (QClipboard* cb = QGuiApplication::clipboard()) cb->setText(ToQ(CopyText()));
    return;
  }
  TFormTimeout::keyPressEvent(event);
}

void TMessageFormZT::SetFontAndColor(const QFont* aFont, TColor aFormColor) {
  if (aFont) setFont(*aFont);
  const QColor color = BGRToQColor(aFormColor);
  // A colour that converts to an invalid QColor leaves the palette untouched.
  if (!color.isValid()) return;
  SetPaletteColor(this, QPalette::Window, color);
  // Without auto-fill, the window colour set in the palette would not be painted.
  setAutoFillBackground(true);
}

TMessageFormZT::TLayout TMessageFormZT::Measure(const QString& aText, TMsgDlgType aDlgType, TMsgDlgButtons aButtons,
                                                int64_t aTimeout) const {
  const QFontMetrics fm(font());
  const TDialogUnits du(font());
  TLayout l;
  l.HMargin = du.X(8);
  l.VMargin = du.Y(8);
  l.HSpacing = du.X(10);
  l.VSpacing = du.Y(10);
  l.ButtonHeight = du.Y(14);
  l.ButtonSpacing = du.X(4);
  l.ButtonWidth = du.X(50);
  int count = 0;
  for (int i = 0; i < kButtonCount; ++i) {
    if (!aButtons.Contains(static_cast<TMsgDlgBtn>(i))) continue;
    ++count;
    // Every button gets the same width: at least 50 dialog units, widened to the widest caption
    // present plus 8 pixels.
    l.ButtonWidth = std::max(l.ButtonWidth, fm.horizontalAdvance(StripAmpersands(ToQ(kButtons[i].Caption))) + 8);
  }
  l.CountDown = aTimeout > 0 ? fm.horizontalAdvance(ToQ(CountDownText(aTimeout))) : 0;
  // Worked case: two buttons 75 wide, spacing 6 and a count-down 30 wide give 2 * 75 + 6 + 30 =
  // 186.
  l.ButtonRow = count * l.ButtonWidth + std::max(0, count - 1) * l.ButtonSpacing + l.CountDown;

  QScreen* screen = QGuiApplication::primaryScreen();
  // Text wraps at half the primary screen's width, or 512 pixels when there is no screen.
  const int halfScreen = screen ? screen->geometry().width() / 2 : 512;
  l.Text = fm.boundingRect(QRect(0, 0, halfScreen, 0), Qt::TextWordWrap | Qt::AlignLeft, aText);
  l.HasIcon = aDlgType != mtCustom;
  int textBlockWidth = l.Text.width();
  l.TextBlockHeight = l.Text.height();
  if (l.HasIcon) {
    // The 32-pixel icon sits beside the text, so the block is at least 32 pixels high.
    textBlockWidth += 32 + l.HSpacing;
    l.TextBlockHeight = std::max(l.TextBlockHeight, 32);
  }
  // The caption shows whole, beside the window manager's buttons.
  l.ClientWidth = std::max(std::max(l.ButtonRow, textBlockWidth) + 2 * l.HMargin, CaptionFitWidth(windowTitle()));
  // Text block, spacing and button row are stacked between the two vertical margins.
  l.ClientHeight = l.ButtonHeight + l.TextBlockHeight + l.VSpacing + 2 * l.VMargin;
  return l;
}

void TMessageFormZT::AddIcon(TMsgDlgType aDlgType, const TLayout& aLayout) {
  if (!aLayout.HasIcon) return;
  const bool rtl = QApplication::layoutDirection() == Qt::RightToLeft;
  fImage = new QLabel(this);
  fImage->setObjectName(QStringLiteral("Image"));
  fImage->setPixmap(style()->standardIcon(IconFor(aDlgType)).pixmap(32, 32));
  // Right-to-left layouts mirror the icon to the right margin.
  fImage->setGeometry(rtl ? aLayout.ClientWidth - aLayout.HMargin - 32 : aLayout.HMargin, aLayout.VMargin, 32, 32);
}

void TMessageFormZT::AddMessage(const QString& aText, const TLayout& aLayout) {
  const bool rtl = QApplication::layoutDirection() == Qt::RightToLeft;
  fMessage = new QLabel(aText, this);
  fMessage->setObjectName(QStringLiteral("Message"));
  fMessage->setWordWrap(true);
  // Plain text, so any markup in the message is shown literally.
  fMessage->setTextFormat(Qt::PlainText);
  // In right-to-left layouts the icon is on the right, so the text's offset is measured from the
  // right edge.
  const int left = aLayout.HasIcon && !rtl ? aLayout.HMargin + 32 + aLayout.HSpacing : aLayout.HMargin;
  fMessage->setGeometry(rtl ? aLayout.ClientWidth - left - aLayout.Text.width() : left, aLayout.VMargin,
                        aLayout.Text.width(), aLayout.Text.height());
}

void TMessageFormZT::AddButtons(TMsgDlgButtons aButtons, int aDefaultButton, const TLayout& aLayout) {
  // The row is centred. The default button's count-down width is already part of ButtonRow, so the
  // row stays centred once that button is widened.
  int x = (aLayout.ClientWidth - aLayout.ButtonRow) / 2;
  const int y = aLayout.TextBlockHeight + aLayout.VMargin + aLayout.VSpacing;
  for (int i = 0; i < kButtonCount; ++i) {
    if (!aButtons.Contains(static_cast<TMsgDlgBtn>(i))) continue;
    auto* button = new QPushButton(ToQ(kButtons[i].Caption), this);
    button->setObjectName(QString::fromUtf16(kButtons[i].Name));
    // With auto-default off, focus moving between buttons does not move the default away from the
    // chosen button.
    button->setAutoDefault(false);
    const int width = aLayout.ButtonWidth + (i == aDefaultButton ? aLayout.CountDown : 0);
    button->setGeometry(x, y, width, aLayout.ButtonHeight);
    x += width + aLayout.ButtonSpacing;
    // Help would open the application's help; there is none, so it ends
    // nothing.
    if (i != mbHelp) {
      const int result = kButtons[i].ModalResult;
      connect(button, &QPushButton::clicked, this, [this, result] { SetModalResult(result); });
    }
    if (i == aDefaultButton) {
      button->setDefault(true);
      button->setFocus(Qt::OtherFocusReason);
    }
    fButtons.push_back(button);
  }
  DefaultButtonLink = aDefaultButton;
  // What Escape and closing the window return: Cancel when present, else No, else OK.
  fCancelResult = aButtons.Contains(mbCancel) ? mrCancel : aButtons.Contains(mbNo) ? mrNo : mrOk;
}

std::unique_ptr<TMessageFormZT> CreateMessageDialogZT(const String& aMsg, TMsgDlgType aDlgType,
                                                      TMsgDlgButtons aButtons, int aDefaultButton,
                                                      const QFont* aFont, TColor aFormColor, const String& aTitle,
                                                      const String& aHelpFile, int64_t aTimeout) {
  (void)aHelpFile;  // there is no help system to open
  auto form = std::make_unique<TMessageFormZT>(nullptr);
  form->setObjectName(QStringLiteral("MessageFormZT"));
  form->setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  form->SetFontAndColor(aFont, aFormColor);
  // The title is set before Measure because the client width must fit the caption.
  form->setWindowTitle(ToQLines(aTitle.empty() ? MsgDlgTypeCaption(aDlgType) : aTitle));
  form->fMessageText = aMsg;
  const QString text = ToQLines(aMsg);
  const TMessageFormZT::TLayout layout = form->Measure(text, aDlgType, aButtons, aTimeout);
  // The size is fixed before the children are placed, since their geometry uses the measured
  // client width.
  form->setFixedSize(layout.ClientWidth, layout.ClientHeight);
  form->AddIcon(aDlgType, layout);
  form->AddMessage(text, layout);
  form->AddButtons(aButtons, aDefaultButton, layout);
  CentreOnScreen(form.get());
  return form;
}

int MessageDlgTimeoutZT(const String& aMsg, TMsgDlgType aDlgType, TMsgDlgButtons aButtons, int aDefaultButton,
                        const String& aHelpFile, int64_t aTimeout, QWidget* aOwnerWindow, int aOwnerFlag,
                        const String& aTitle, TColor aFormColor, const QFont* aFont) {
  if (IsRunningAsService() || !qobject_cast<QApplication*>(QCoreApplication::instance())) return mrNone;
  int result = mrNone;
  RunOnGuiThread([&] {
    try {
      auto form = CreateMessageDialogZT(aMsg, aDlgType, aButtons, ChooseDefaultButton(aButtons, aDefaultButton),
                                        aFont, aFormColor, aTitle, aHelpFile, aTimeout);
      QWidget* owner = DialogOwnerWindow();
      // A negative aOwnerFlag ignores the given window and keeps the application's dialog owner.
      if (aOwnerWindow && aOwnerFlag >= 0) owner = aOwnerWindow;
      // The dialog's own flags are passed so that it stays a top-level window when given a parent.
      if (owner) form->setParent(owner, form->windowFlags());
      PlaceOverOwner(form.get(), owner);
      result = form->ShowModalTimeout(aTimeout);
    } catch (...) {
      // Any exception while building or running the dialog ends as mrNone.
      result = mrNone;
    }
  });
  return result;
}

int MessageDlgTimeoutZT(const String& aMsg, TMsgDlgType aDlgType, TMsgDlgButtons aButtons, int aDefaultButton,
                        const String& aHelpFile, int64_t aTimeout, QWidget* aOwnerWindow, int aOwnerFlag,
                        const String& aTitle, TColor aFormColor, const String& aFontName, int aFontSize) {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return mrNone;
  // The message box font with only the given overrides: an empty name, or a size of 0 or less,
  // keeps the default.
  QFont font = QApplication::font("QMessageBox");
  if (!aFontName.empty()) font.setFamily(ToQ(aFontName));
  if (aFontSize > 0) font.setPointSize(aFontSize);
  // The font is local but outlives the call, which returns only after the dialog has closed.
  return MessageDlgTimeoutZT(aMsg, aDlgType, aButtons, aDefaultButton, aHelpFile, aTimeout, aOwnerWindow,
                             aOwnerFlag, aTitle, aFormColor, &font);
}

// ---- Input query -----------------------------------------------------------

bool InputQueryEx(QWidget* aOwner, const String& ACaption, const String& APrompt, String& aValue,
                  const String& aOptions) {
  // Password entry is used when "1" is one of the comma-separated items, for example "0,1".
  const bool password = IsInDelimitedList(u"1", aOptions, u",");
  // The prompt is logged before the service check, so it is recorded even when no dialog can be
  // shown.
  if (TLogZTBase* hub = GlobalLogGet())
    hub->LogProcBaseVars(LogLevelVerbose, nullptr, 0, kInputQueryLog + APrompt, {});
  if (IsRunningAsService() || !qobject_cast<QApplication*>(QCoreApplication::instance())) return false;

  bool ok = false;
  RunOnGuiThread([&] {
    // The given widget's top-level window, else the application's dialog owner.
    QWidget* owner = aOwner ? aOwner->window() : DialogOwnerWindow();
    TFormFocus form(owner);
    form.setObjectName(QStringLiteral("InputQueryEx"));
    form.setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    form.setFont(QApplication::font("QMessageBox"));
    // A stay-on-top owner would otherwise hide the dialog behind it.
    if (owner && (owner->windowFlags() & Qt::WindowStaysOnTopHint))
      form.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    form.setWindowTitle(ToQLines(ACaption));
    const TDialogUnits du(form.font());

    auto* prompt = new QLabel(ToQLines(APrompt), &form);
    prompt->setObjectName(QStringLiteral("Prompt"));
    prompt->setWordWrap(true);
    const QRect promptRect =
        QFontMetrics(form.font()).boundingRect(QRect(0, 0, du.X(164), 0), Qt::TextWordWrap, prompt->text());
    // The prompt is at least one character high, even when it is empty.
    prompt->setGeometry(du.X(8), du.Y(8), du.X(164), std::max(promptRect.height(), du.CharHeight));

    auto* edit = new QLineEdit(ToQ(aValue), &form);
    edit->setObjectName(QStringLiteral("Edit"));
    edit->setMaxLength(255);
    if (password) edit->setEchoMode(QLineEdit::Password);
    // bottom() + 1 is the prompt's lower edge, so the edit starts 5 pixels below it.
    const int editTop = prompt->geometry().bottom() + 1 + 5;
    edit->setGeometry(du.X(8), editTop, du.X(164), edit->sizeHint().height());
    // The text is selected so that typing replaces the offered value.
    edit->selectAll();
    form.FocusControlOnShowLink = edit;

    const int buttonTop = editTop + edit->height() + 15;
    auto* okButton = new QPushButton(QStringLiteral("OK"), &form);
    okButton->setObjectName(QStringLiteral("OK"));
    okButton->setDefault(true);
    okButton->setGeometry(du.X(38), buttonTop, du.X(50), du.Y(14));
    QObject::connect(okButton, &QPushButton::clicked, &form, &QDialog::accept);
    auto* cancelButton = new QPushButton(QString::fromUtf16(u"&Zrušit"), &form);
    cancelButton->setObjectName(QStringLiteral("Cancel"));
    cancelButton->setAutoDefault(false);
    cancelButton->setGeometry(du.X(92), buttonTop, du.X(50), du.Y(14));
    QObject::connect(cancelButton, &QPushButton::clicked, &form, &QDialog::reject);

    // The width of 180 dialog units holds the 164-unit controls plus two 8-unit margins; 28 pixels
    // are left below the buttons.
    form.setFixedSize(du.X(180), buttonTop + du.Y(14) + 28);
    if (owner) {
      QRect r(QPoint(0, 0), form.size());
      r.moveCenter(owner->frameGeometry().center());
      form.move(r.topLeft());
    } else {
      CentreOnScreen(&form);
    }
    // Cancel, Escape or closing the window leaves aValue unchanged.
    if (form.exec() == QDialog::Accepted) {
      aValue = FromQ(edit->text());
      ok = true;
    }
  });
  // Example: an accepted "abc" logs "InputQueryEx:1-abc", while a password logs only
  // "InputQueryEx:1". A cancelled query logs the unchanged value.
  LogText(kInputQueryLog + String(ok ? u"1" : u"0") + (password ? String() : u"-" + aValue));
  return ok;
}

}  // namespace zt
