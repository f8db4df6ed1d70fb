/*
 * Tests two helpers. ProcessByType runs work queued with MainThread::Queue only on the registered
 * main thread and only for the types that ask for it. GetObjectNameForLog tries the rules named in
 * its options set and returns the name from the first rule that answers. Small subclasses supply
 * fixed class names, and one of them has a ClassName that throws. The test registers the calling
 * thread as main before it queues anything.
 */
#include "ZTProcessHelpers.h"

#include <gtest/gtest.h>

#include <thread>

#include "ZTClasses.h"
#include "ZTComponent.h"
#include "ZTMainThread.h"

namespace zt {
namespace {

TEST(ZTProcessHelpers, ProcessByType) {
  MainThread::SetMainThread();
  int ran = 0;
  MainThread::Queue([&] { ++ran; });
  // pptNone does no processing, so the queued increment stays pending.
  ProcessByType(pptNone);
  EXPECT_EQ(ran, 0);
  std::thread([] { ProcessByType(pptCheckSynchronizeMainThread); }).join();
  EXPECT_EQ(ran, 0);  // only the main thread runs its queue
  ProcessByType(pptCheckSynchronizeMainThread);
  EXPECT_EQ(ran, 1);
  MainThread::Queue([&] { ++ran; });
  // Both pptCheckSynchronizeMainThread and pptProcessMessagesMainThread drain the queue when
  // called on the main thread.
  ProcessByType(pptProcessMessagesMainThread);
  EXPECT_EQ(ran, 2);
}

class Named : public TComponent {
 public:
  using TComponent::TComponent;
  String ClassName() const override { return u"TNamed"; }
};

class Described : public TLogSenderDescr {
 public:
  String ClassName() const override { return u"TDescribed"; }
};

class ThrowingName : public TObject {
 public:
  String ClassName() const override { throw EConvertError(u"no name"); }
};

TEST(ZTProcessHelpersObjectNames, RulesInOrder) {
  EXPECT_EQ(GetObjectNameForLog(nullptr, {gonClassName}), u"");
  Named unnamed(nullptr);
  // A component with no name falls through to the class name. With gonComponent alone, the result
  // is empty text.
  EXPECT_EQ(GetObjectNameForLog(&unnamed, {gonComponent, gonClassName}), u"TNamed");
  EXPECT_EQ(GetObjectNameForLog(&unnamed, {gonComponent}), u"");
  Named named(nullptr);
  named.SetName(u"btnStart");
  EXPECT_EQ(GetObjectNameForLog(&named, {gonComponent, gonClassName}), u"btnStart");
  EXPECT_EQ(GetObjectNameForLog(&named, {gonPropName}), u"btnStart");
  EXPECT_EQ(GetObjectNameForLog(&named, {gonClassName}), u"TNamed");

  Described d;
  EXPECT_EQ(GetObjectNameForLog(&d, {gonLogDescr, gonClassName}), u"");  // ends even when empty
  d.LogDescriptionLSD = u"pickups";
  EXPECT_EQ(GetObjectNameForLog(&d, {gonLogDescr, gonClassName}), u"pickups");
  EXPECT_EQ(GetObjectNameForLog(&d, {gonClassName}), u"TDescribed");
  TComponentLogDescr c(nullptr);
  c.SetLogDescriptionLSDC(u"server");
  c.SetName(u"comp");
  EXPECT_EQ(GetObjectNameForLog(&c, {gonLogDescr, gonComponent}), u"server");
  EXPECT_EQ(GetObjectNameForLog(&c, {gonComponent}), u"comp");

  ThrowingName t;
  // A ClassName that throws gives an empty name instead of the exception. A name made of a single
  // NUL character also gives empty text.
  EXPECT_EQ(GetObjectNameForLog(&t, {gonClassName}), u"");
  named.SetName(String(1, u'\0'));
  EXPECT_EQ(GetObjectNameForLog(&named, {gonComponent}), u"");
}

TEST(ZTProcessHelpersObjectNames, HookAnswersFirst) {
  // The hook runs before the rules. Setting handled returns the hook's result. Leaving handled
  // unset still keeps the result and skips the rules, which is why hint wins over the name n.
  // Passing nullptr restores the normal rules.
  SetObjectNameHook([](const TObject*, bool& handled, TGetObjectNameOpts opts, String& result) {
    if (opts.Contains(gonAction)) {
      result = u"action";
      handled = true;
    } else {
      result = u"hint";  // not handled: kept, later rules skipped
    }
  });
  Named named(nullptr);
  named.SetName(u"n");
  EXPECT_EQ(GetObjectNameForLog(&named, {gonAction, gonComponent}), u"action");
  EXPECT_EQ(GetObjectNameForLog(&named, {gonComponent}), u"hint");
  SetObjectNameHook(nullptr);
  EXPECT_EQ(GetObjectNameForLog(&named, {gonComponent}), u"n");
}

}  // namespace
}  // namespace zt
