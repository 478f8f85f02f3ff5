// AESend: handlers of this process called directly, replies, errors,
// wildcard handlers, and the transport to other processes.
#include <unistd.h>

#include "appleevents/AETestUtil.h"
#include "platform/processes/Processes.h"
#include "platform/testing/PlatformTesting.h"

namespace {

using qltest::AETest;
using qltest::Desc;

// Every test event uses this class and ID unless Event is given others. Handlers are installed
// either for this exact pair or for (kClass, typeWildCard).
const AEEventClass kClass = ql::FourCC("Test");
const AEEventID kID = ql::FourCC("ping");

// Seen is what Handler records about its calls, reached through the refcon. missedBefore and
// missedAfter start at 1 and source at -1, so a recorded noErr or kAESameProcess shows that the
// handler really wrote the field.
struct Seen {
  int calls = 0;
  std::string direct;
  ProcessSerialNumber from{};
  SInt16 source = -1;
  OSErr missedBefore = 1, missedAfter = 1;
  // The descriptor type of the reply that the handler was given. It is typeNull when the sender
  // asked for no reply.
  DescType replyType = 0;
  // Handler returns this value, so a test can make the handler fail with a chosen error.
  OSErr result = noErr;
};

// Handler reads the missed-keyword attribute before and after reading the direct object, so a test
// can see whether reading a parameter marks it as used. It also records the sender's address and
// the event source, and answers "pong" into the reply.
OSErr Handler(const AppleEvent *ev, AppleEvent *reply, SRefCon refcon) {
  Seen &s = *static_cast<Seen *>(refcon);
  ++s.calls;
  AEKeyword k;
  s.missedBefore = AEGetAttributePtr(ev, keyMissedKeywordAttr, typeWildCard, nullptr, &k, 4, nullptr);
  char buf[64];
  Size n = 0;
  if (AEGetParamPtr(ev, keyDirectObject, typeChar, nullptr, buf, sizeof buf, &n) == noErr)
    s.direct.assign(buf, size_t(std::min<Size>(n, 64)));
  s.missedAfter = AEGetAttributePtr(ev, keyMissedKeywordAttr, typeWildCard, nullptr, &k, 4, nullptr);
  // 8 and 2 are the sizes of a ProcessSerialNumber and an SInt16. The results are ignored, so a
  // missing attribute leaves the field at its starting value.
  AEGetAttributePtr(ev, keyOriginalAddressAttr, typeProcessSerialNumber, nullptr, &s.from, 8, nullptr);
  AEGetAttributePtr(ev, keyEventSourceAttr, typeSInt16, nullptr, &s.source, 2, nullptr);
  s.replyType = reply->descriptorType;
  // Only a caller that asked for a reply hands in an Apple event here. With kAENoReply the reply
  // is typeNull and gets no parameter.
  if (reply->descriptorType == typeAppleEvent)
    AEPutParamPtr(reply, keyDirectObject, typeChar, "pong", 4);
  return s.result;
}

// Reads the direct object and answers, passing up the first error.
OSErr StrictHandler(const AppleEvent *ev, AppleEvent *reply, SRefCon) {
  // "hello" is 5 bytes and fits in buf. The first error from reading or answering is returned, so
  // injected failures in either call reach AESend's result.
  char buf[8];
  Size n;
  if (OSErr e = AEGetParamPtr(ev, keyDirectObject, typeChar, nullptr, buf, sizeof buf, &n))
    return e;
  return AEPutParamPtr(reply, keyDirectObject, typeChar, buf, n);
}

// These tests define who "self" is and what carries events to others
// themselves: they start from an Apple Event Manager without the Process
// Manager's hooks and put the hooks back afterwards.
class Send : public AETest {
protected:
  // The base setup runs first, and then the Apple Event hooks are cleared, so each test starts
  // with no current-process hook and no transport. TearDown installs the Process Manager hooks
  // again for the tests that follow.
  void SetUp() override {
    AETest::SetUp();
    PlatformResetAppleEvents();
  }
  void TearDown() override {
    AETest::TearDown();
    PlatformInstallProcessHooks();
  }

  // An event to the given address with a text direct object.
  void Event(AEDesc *ev, DescType addrType, const void *addr, Size size, AEEventClass cls = kClass,
             AEEventID id = kID) {
    Desc a;
    ASSERT_EQ(AECreateDesc(addrType, addr, size, &a), noErr);
    // kAutoGenerateReturnID gives the event a fresh return ID. ToSelfCallsTheHandlerWithAReply
    // checks that the reply carries the same ID.
    ASSERT_EQ(AECreateAppleEvent(cls, id, a.get(), kAutoGenerateReturnID, kAnyTransactionID, ev), noErr);
    // This 5-byte direct object is what Handler copies into Seen::direct.
    ASSERT_EQ(AEPutParamPtr(ev, keyDirectObject, typeChar, "hello", 5), noErr);
  }
};

TEST_F(Send, ToSelfCallsTheHandlerWithAReply) {
  Seen seen;
  ASSERT_EQ(AEInstallEventHandler(kClass, kID, Handler, &seen, false), noErr);
  // There are two forms of "self": the kCurrentProcess constant, and this process's pid with an
  // arbitrary low long. With the hooks cleared, both must reach the local handler.
  const ProcessSerialNumber selves[] = {{0, kCurrentProcess}, {UInt32(getpid()), 12345}};
  for (const ProcessSerialNumber &psn : selves) {
    SCOPED_TRACE(psn.highLongOfPSN);
    // Seen is reset each round, so the counts and fields describe only this address.
    seen = Seen{};
    Desc ev, reply;
    Event(&ev, typeProcessSerialNumber, &psn, sizeof psn);
    SInt16 rtid = 0;
    // The return ID is read before sending so it can be compared with the reply's return ID below.
    ASSERT_EQ(AEGetAttributePtr(ev.get(), keyReturnIDAttr, typeSInt16, nullptr, &rtid, 2, nullptr), noErr);
    ASSERT_EQ(AESend(ev.get(), &reply, kAEWaitReply, kAENormalPriority, kAEDefaultTimeout, nullptr, nullptr), noErr);
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.direct, "hello");
    // On entry the direct object is still unread, so the missed-keyword attribute exists. Once the
    // handler reads it, the attribute is gone and the lookup gives errAEDescNotFound.
    EXPECT_EQ(seen.missedBefore, noErr) << "the direct object was not read yet";
    EXPECT_EQ(seen.missedAfter, errAEDescNotFound);
    EXPECT_EQ(seen.source, kAESameProcess);
    // Whichever address form was used, the handler sees the sender as kCurrentProcess, because no
    // current-process hook is installed.
    EXPECT_EQ(seen.from.lowLongOfPSN, UInt32(kCurrentProcess));
    ASSERT_EQ(reply.type(), typeAppleEvent);
    char buf[4];
    ASSERT_EQ(AEGetParamPtr(reply.get(), keyDirectObject, typeChar, nullptr, buf, 4, nullptr), noErr);
    EXPECT_EQ(std::string(buf, 4), "pong");
    AEEventID id = 0;
    SInt16 replyID = 0;
    ASSERT_EQ(AEGetAttributePtr(reply.get(), keyEventIDAttr, typeType, nullptr, &id, 4, nullptr), noErr);
    ASSERT_EQ(AEGetAttributePtr(reply.get(), keyReturnIDAttr, typeSInt16, nullptr, &replyID, 2, nullptr), noErr);
    // The reply is a kAEAnswer event that carries the request's return ID.
    EXPECT_EQ(id, kAEAnswer);
    EXPECT_EQ(replyID, rtid);
    // The sender's event is untouched: its parameter is still unread.
    AEKeyword k;
    // The handler's read did not clear the missed-keyword attribute on the sender's own event.
    EXPECT_EQ(AEGetAttributePtr(ev.get(), keyMissedKeywordAttr, typeWildCard, nullptr, &k, 4, nullptr), noErr);
  }
}

TEST_F(Send, ModesErrorsAndWildcards) {
  Seen seen;
  const ProcessSerialNumber self{0, kCurrentProcess};
  Desc ev;
  Event(&ev, typeProcessSerialNumber, &self, sizeof self);

  // No handler.
  AEDesc reply{ql::FourCC("sent"), nullptr};
  // No handler is installed yet. The reply was preset to a non-null type, and the next line checks
  // that AESend still leaves it as typeNull on this failure.
  EXPECT_EQ(AESend(ev.get(), &reply, kAENoReply, 0, kNoTimeOut, nullptr, nullptr), errAEEventNotHandled);
  EXPECT_EQ(reply.descriptorType, typeNull);

  // A handler's failure comes back as the result and in the reply.
  ASSERT_EQ(AEInstallEventHandler(kClass, typeWildCard, Handler, &seen, false), noErr);
  seen.result = userCanceledErr;
  {
    Desc r;
    // The handler's error comes back twice: as AESend's result and as keyErrorNumber in the reply.
    EXPECT_EQ(AESend(ev.get(), &r, kAEWaitReply, 0, kNoTimeOut, nullptr, nullptr), userCanceledErr);
    SInt16 errn = 0;
    ASSERT_EQ(AEGetParamPtr(r.get(), keyErrorNumber, typeSInt16, nullptr, &errn, 2, nullptr), noErr);
    EXPECT_EQ(errn, userCanceledErr);
  }
  EXPECT_EQ(seen.calls, 1) << "found through the (class, '****') handler";

  // Without a reply the handler sees the null descriptor; a NULL reply is fine.
  seen = Seen{};
  // A null reply pointer is accepted together with kAENoReply.
  EXPECT_EQ(AESend(ev.get(), nullptr, kAENoReply | kAEAlwaysInteract, 0, kAEDefaultTimeout, nullptr, nullptr), noErr);
  EXPECT_EQ(seen.replyType, typeNull);

  // An exact handler wins over the wildcard; removing it brings the wildcard back.
  Seen exact;
  // The wildcard handler stays installed. The exact (kClass, kID) entry is chosen over it.
  ASSERT_EQ(AEInstallEventHandler(kClass, kID, Handler, &exact, false), noErr);
  EXPECT_EQ(AESend(ev.get(), nullptr, kAENoReply, 0, 0, nullptr, nullptr), noErr);
  EXPECT_EQ(exact.calls, 1);
  AEEventHandlerUPP proc = nullptr;
  SRefCon ref = nullptr;
  ASSERT_EQ(AEGetEventHandler(kClass, kID, &proc, &ref, false), noErr);
  EXPECT_EQ(ref, &exact);
  // The last argument selects the system table, and this handler was installed in the application
  // table, so the lookup there fails.
  EXPECT_EQ(AEGetEventHandler(kClass, kID, &proc, &ref, true), errAEHandlerNotFound);
  ASSERT_EQ(AERemoveEventHandler(kClass, kID, Handler, false), noErr);
  // A second removal of the same handler reports errAEHandlerNotFound.
  EXPECT_EQ(AERemoveEventHandler(kClass, kID, Handler, false), errAEHandlerNotFound);
  EXPECT_EQ(AESend(ev.get(), nullptr, kAENoReply, 0, 0, nullptr, nullptr), noErr);
  // The count is 2: one call from the null-reply send above and one from this send, after the
  // exact handler was removed.
  EXPECT_EQ(seen.calls, 2);

  // Not an event, a bad mode, an address nobody can reach.
  Desc text, other;
  ASSERT_EQ(AECreateDesc(typeChar, "x", 1, &text), noErr);
  EXPECT_EQ(AESend(text.get(), nullptr, kAENoReply, 0, 0, nullptr, nullptr), errAENotAppleEvent);
  // A mode with no reply bit set is rejected with errAEUnknownSendMode.
  EXPECT_EQ(AESend(ev.get(), nullptr, 0, 0, 0, nullptr, nullptr), errAEUnknownSendMode);
  // An address given as an application signature cannot be routed, so the send below fails with
  // errAEUnknownAddressType.
  Event(&other, typeApplSignature, "MACS", 4);
  EXPECT_EQ(AESend(other.get(), nullptr, kAENoReply, 0, 0, nullptr, nullptr), errAEUnknownAddressType);
}

// Delivery holds what Transport received. It is global because the transport callback gets no
// refcon.
struct Delivery {
  int calls = 0;
  ProcessSerialNumber to{};
  std::string shape;
  SInt32 mode = 0;
};
Delivery gDelivery;

// Transport records its arguments and reports success. It leaves the reply untouched.
OSErr Transport(const ProcessSerialNumber *psn, const AppleEvent *ev, AppleEvent *reply, SInt32 mode) {
  ++gDelivery.calls;
  gDelivery.to = *psn;
  gDelivery.mode = mode;
  gDelivery.shape = qltest::Shape(ev);
  return noErr;
}

TEST_F(Send, OtherProcessesGoThroughTheTransport) {
  // Adding 1 to the pid makes the high long differ from this process, so the address is not
  // "self".
  const ProcessSerialNumber other{UInt32(getpid()) + 1, 99};
  Desc ev;
  Event(&ev, typeProcessSerialNumber, &other, sizeof other, kCoreEventClass, kAEOpenDocuments);
  // With no transport installed, an event for another process fails with connectionInvalid.
  EXPECT_EQ(AESend(ev.get(), nullptr, kAENoReply, 0, kNoTimeOut, nullptr, nullptr), connectionInvalid);
  gDelivery = Delivery{};
  PlatformSetAESendTransport(Transport);
  Desc reply;
  EXPECT_EQ(AESend(ev.get(), &reply, kAENoReply, 0, kNoTimeOut, nullptr, nullptr), noErr);
  EXPECT_EQ(gDelivery.calls, 1);
  EXPECT_EQ(gDelivery.to.highLongOfPSN, other.highLongOfPSN);
  EXPECT_EQ(gDelivery.to.lowLongOfPSN, 99u);
  EXPECT_EQ(gDelivery.mode, kAENoReply);
  // The transport received an event with the same structure as the one sent.
  EXPECT_EQ(gDelivery.shape, qltest::Shape(ev.get()));
  // With kAENoReply the reply comes back as typeNull.
  EXPECT_EQ(reply.type(), typeNull);
}

// RealSelf reports this process as (pid, 4242). Once it is installed, only that exact pair or the
// kCurrentProcess constant counts as self.
OSErr RealSelf(ProcessSerialNumber *psn) {
  *psn = ProcessSerialNumber{UInt32(getpid()), 4242};
  return noErr;
}

TEST_F(Send, CurrentProcessHookDecidesWhoIsSelf) {
  PlatformSetAECurrentProcess(RealSelf);
  const ProcessSerialNumber exact{UInt32(getpid()), 4242}, stale{UInt32(getpid()), 1};
  const ProcessSerialNumber current{0, kCurrentProcess};
  EXPECT_TRUE(PlatformAEIsCurrentProcess(&exact));
  EXPECT_TRUE(PlatformAEIsCurrentProcess(&current));
  // The pid matches but the low long 1 does not, so this address is rejected.
  EXPECT_FALSE(PlatformAEIsCurrentProcess(&stale)) << "an earlier process with a reused ID";
  Seen seen;
  ASSERT_EQ(AEInstallEventHandler(kClass, kID, Handler, &seen, false), noErr);
  Desc ev;
  Event(&ev, typeProcessSerialNumber, &current, sizeof current);
  ASSERT_EQ(AESend(ev.get(), nullptr, kAENoReply, 0, 0, nullptr, nullptr), noErr);
  // Through the hook, the handler sees the sender as the reported PSN, not the kCurrentProcess
  // constant it saw without the hook.
  EXPECT_EQ(seen.from.highLongOfPSN, UInt32(getpid()));
  EXPECT_EQ(seen.from.lowLongOfPSN, 4242u);
}

TEST_F(Send, DispatchOfAReceivedEventAndInjectedFailures) {
  Seen seen;
  ASSERT_EQ(AEInstallEventHandler(kClass, kID, Handler, &seen, false), noErr);
  const ProcessSerialNumber self{0, kCurrentProcess};
  Desc ev;
  Event(&ev, typeProcessSerialNumber, &self, sizeof self);
  // The event is dispatched as if it had been received. A null reply reaches the handler as
  // typeNull.
  EXPECT_EQ(PlatformAEDispatchEvent(ev.get(), nullptr), noErr);
  EXPECT_EQ(seen.direct, "hello");
  EXPECT_EQ(seen.replyType, typeNull);

  // Installing for the same pair replaces Handler with StrictHandler, whose errors go straight
  // back to AESend.
  ASSERT_EQ(AEInstallEventHandler(kClass, kID, StrictHandler, nullptr, false), noErr);
  // Each run disposes its reply, so every failure path must leave the reply in a state
  // AEDisposeDesc accepts. Runs with an injected failure must return -12345, and the run without
  // one must return noErr.
  qltest::ForEachAECallFailure(
      [&]() -> OSErr {
        AEDesc reply;
        OSErr e = AESend(ev.get(), &reply, kAEWaitReply, 0, 0, nullptr, nullptr);
        AEDisposeDesc(&reply);
        return e;
      },
      [](OSErr r, bool injected) { EXPECT_EQ(r, injected ? OSErr(-12345) : noErr); });
  // The same send is repeated under allocation failures, which must surface as memFullErr.
  qltest::ForEachAllocFailure(
      [&]() -> OSErr {
        AEDesc reply;
        OSErr e = AESend(ev.get(), &reply, kAEWaitReply, 0, 0, nullptr, nullptr);
        AEDisposeDesc(&reply);
        return e;
      },
      [](OSErr r, bool injected) { EXPECT_EQ(r, injected ? memFullErr : noErr); });
}

} // namespace
