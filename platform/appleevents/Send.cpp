// Event handlers and AESend: events to this process go straight to their
// handler; events to other processes go through the transport the Process
// Manager installs.

#include <unistd.h>

#include <cstring>

#include "platform/appleevents/AEInternal.h"
#include "platform/core/Internal.h"
#include "platform/testing/PlatformTesting.h"

using namespace ql::platform::ae;
using ql::platform::Barrier;

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

// One installed handler; the key is (cls, id, sys), where sys selects the system table instead of
// the application table, and proc with refcon is what a dispatch calls.
struct Handler {
  AEEventClass cls;
  AEEventID id;
  AEEventHandlerUPP proc;
  SRefCon refcon;
  bool sys;
};

// All the send state: the handler tables and the two hooks the Process Manager sets. Every read
// and write here happens under Lock().
struct SendState {
  std::vector<Handler> handlers;
  PlatformAESendTransport transport = nullptr;
  PlatformAECurrentProcess current = nullptr;
};

SendState &SS() {
  // Allocated once and never freed, so the state outlives every other static object.
  static SendState *s = new SendState;
  return *s;
}

// Linear scan that returns the first entry with this exact key. Callers hold Lock().
// AEInstallEventHandler replaces an existing entry instead of adding a second, so at most one
// entry matches.
Handler *FindExact(AEEventClass cls, AEEventID id, bool sys) {
  for (Handler &h : SS().handlers)
    if (h.cls == cls && h.id == id && h.sys == sys)
      return &h;
  return nullptr;
}

// The handler for (cls, id): exact, then wildcards; application handlers
// before system ones.
bool LookupHandler(AEEventClass cls, AEEventID id, Handler &out) {
  // For 'core'/'odoc' the tries are ('core','odoc'), ('core',*), (*,'odoc') and (*,*), first in
  // the application table and then in the system table. An application wildcard therefore wins
  // over an exact system handler.
  const std::pair<AEEventClass, AEEventID> order[] = {
      {cls, id}, {cls, typeWildCard}, {typeWildCard, id}, {typeWildCard, typeWildCard}};
  for (bool sys : {false, true})
    for (auto [c, i] : order)
      if (Handler *h = FindExact(c, i, sys)) {
        // The handler is copied out, so callers can call it after releasing the lock even if it is
        // removed meanwhile.
        out = *h;
        return true;
      }
  return false;
}

const Item *Attr(const Storage &ev, AEKeyword key) {
  for (const Item &it : ev.attrs)
    if (it.key == key)
      return &it;
  return nullptr;
}

// A 4- or 2-byte attribute value.
template <class T> T AttrValue(const Storage &ev, AEKeyword key, T fallback) {
  // A missing attribute, a non-data descriptor or a size other than sizeof(T) all yield fallback.
  // The bytes are copied in host order, with no conversion.
  const Item *it = Attr(ev, key);
  if (it == nullptr || !it->desc.data || it->desc.data->kind != Kind::Data)
    return fallback;
  auto b = it->desc.data->Bytes();
  if (b.size() != sizeof(T))
    return fallback;
  T v;
  std::memcpy(&v, b.data(), sizeof v);
  return v;
}

// Replaces the descriptor of an existing key, otherwise appends, so each attribute key appears
// once.
void SetAttr(Storage &ev, AEKeyword key, Desc &&d) {
  for (Item &it : ev.attrs)
    if (it.key == key) {
      it.desc = std::move(d);
      return;
    }
  Item it;
  it.key = key;
  it.desc = std::move(d);
  ev.attrs.push_back(std::move(it));
}

ProcessSerialNumber CurrentPSN() {
  // This stays the answer unless a hook is installed and succeeds, in which case the hook's serial
  // number replaces it.
  ProcessSerialNumber psn{0, kCurrentProcess};
  if (PlatformAECurrentProcess hook = SS().current) {
    ProcessSerialNumber real;
    if (hook(&real) == noErr)
      psn = real;
  }
  return psn;
}

// The reply event for ev: 'aevt'/'ansr' with ev's return and transaction IDs.
OSErr MakeReply(const Storage &ev, Desc &out) {
  Desc r;
  MakeContainer(Kind::Event, typeAppleEvent, r);
  const AEEventClass cls = kCoreEventClass;
  const AEEventID id = kAEAnswer;
  // Missing or wrongly sized IDs become 0, so the reply still carries both attributes.
  const SInt16 rtid = AttrValue<SInt16>(ev, keyReturnIDAttr, 0);
  const SInt32 tran = AttrValue<SInt32>(ev, keyTransactionIDAttr, 0);
  Desc d;
  if (OSErr e = MakeData(typeType, &cls, 4, d))
    return e;
  SetAttr(*r.data, keyEventClassAttr, std::move(d));
  if (OSErr e = MakeData(typeType, &id, 4, d))
    return e;
  SetAttr(*r.data, keyEventIDAttr, std::move(d));
  // The reply's address is the null descriptor.
  SetAttr(*r.data, keyAddressAttr, Desc{});
  if (OSErr e = MakeData(typeSInt16, &rtid, 2, d))
    return e;
  SetAttr(*r.data, keyReturnIDAttr, std::move(d));
  if (OSErr e = MakeData(typeSInt32, &tran, 4, d))
    return e;
  SetAttr(*r.data, keyTransactionIDAttr, std::move(d));
  out = std::move(r);
  return noErr;
}

// Records a handler's failure in the reply, when there is a reply event.
void NoteError(AppleEvent *reply, OSErr err) {
  if (err == noErr || reply == nullptr)
    return;
  // OSErr is SInt16, so no value is lost in this conversion.
  SInt16 v = err;
  Guard g(Lock());
  View rv;
  // Only an event reply is written. A null descriptor, as when no reply was requested, is left
  // untouched.
  if (Look(reply, rv) != noErr || rv.kind() != Kind::Event)
    return;
  Desc d;
  if (MakeData(typeSInt16, &v, 2, d) == noErr) {
    // The error number goes among the parameters (items), not the attributes. An existing
    // keyErrorNumber is overwritten.
    for (Item &it : rv.s->items)
      if (it.key == keyErrorNumber) {
        it.desc = std::move(d);
        return;
      }
    Item it;
    it.key = keyErrorNumber;
    it.desc = std::move(d);
    rv.s->items.push_back(std::move(it));
  }
}

enum class Route { Self, Transport, Unknown };

// A serial-number address is Self when it names this process and Transport otherwise. A kernel PID
// address is Self only for getpid(); any other PID, and any other address type, gives Unknown.
Route RouteOf(const Storage &ev, ProcessSerialNumber &psn) {
  const Item *a = Attr(ev, keyAddressAttr);
  if (a == nullptr || !a->desc.data || a->desc.data->kind != Kind::Data)
    return Route::Unknown;
  auto b = a->desc.data->Bytes();
  if (a->desc.type == typeProcessSerialNumber && b.size() == sizeof psn) {
    std::memcpy(&psn, b.data(), sizeof psn);
    return PlatformAEIsCurrentProcess(&psn) ? Route::Self : Route::Transport;
  }
  if (a->desc.type == typeKernelProcessID && b.size() == 4) {
    SInt32 pid;
    std::memcpy(&pid, b.data(), 4);
    return pid == SInt32(::getpid()) ? Route::Self : Route::Unknown;
  }
  return Route::Unknown;
}

} // namespace

extern "C" {

OSErr AEInstallEventHandler(AEEventClass theAEEventClass, AEEventID theAEEventID, AEEventHandlerUPP handler,
                            SRefCon handlerRefcon, Boolean isSysHandler) noexcept {
  if (handler == nullptr)
    return paramErr;
  return Barrier([&]() -> OSErr {
    Guard g(Lock());
    // Reinstalling the same key only swaps proc and refcon.
    if (Handler *h = FindExact(theAEEventClass, theAEEventID, isSysHandler != 0)) {
      h->proc = handler;
      h->refcon = handlerRefcon;
      return noErr;
    }
    SS().handlers.push_back(Handler{theAEEventClass, theAEEventID, handler, handlerRefcon, isSysHandler != 0});
    return noErr;
  });
}

OSErr AERemoveEventHandler(AEEventClass theAEEventClass, AEEventID theAEEventID, AEEventHandlerUPP handler,
                           Boolean isSysHandler) noexcept {
  Guard g(Lock());
  auto &hs = SS().handlers;
  for (auto it = hs.begin(); it != hs.end(); ++it)
    if (it->cls == theAEEventClass && it->id == theAEEventID && it->sys == (isSysHandler != 0) &&
        (handler == nullptr || it->proc == handler)) {
      hs.erase(it);
      return noErr;
    }
  return errAEHandlerNotFound;
}

OSErr AEGetEventHandler(AEEventClass theAEEventClass, AEEventID theAEEventID, AEEventHandlerUPP *handler,
                        SRefCon *handlerRefcon, Boolean isSysHandler) noexcept {
  Guard g(Lock());
  Handler *h = FindExact(theAEEventClass, theAEEventID, isSysHandler != 0);
  if (h == nullptr)
    return errAEHandlerNotFound;
  if (handler)
    *handler = h->proc;
  if (handlerRefcon)
    *handlerRefcon = h->refcon;
  return noErr;
}

OSErr AESend(const AppleEvent *theAppleEvent, AppleEvent *reply, AESendMode sendMode, AESendPriority sendPriority,
             SInt32 timeOutInTicks, AEIdleUPP idleProc, AEFilterUPP filterProc) noexcept {
  if (theAppleEvent == nullptr)
    return paramErr;
  // The caller's reply starts as the null descriptor, so it is null on every error path before a
  // transport or handler runs.
  if (reply)
    AEInitializeDesc(reply);
  AEDesc copy, answer;
  AEInitializeDesc(&copy);
  AEInitializeDesc(&answer);
  Handler handler{};
  bool found = false;
  ProcessSerialNumber psn{0, 0};
  bool toTransport = false;
  OSErr err = Barrier([&]() -> OSErr {
    Guard g(Lock());
    if (OSErr e = Tick())
      return e;
    View ev;
    if (OSErr e = Look(theAppleEvent, ev))
      return e;
    if (ev.kind() != Kind::Event)
      return errAENotAppleEvent;
    // The low two bits are the reply mode; zero is rejected.
    const SInt32 mode = sendMode & 3;
    if (mode == 0)
      return errAEUnknownSendMode;
    switch (RouteOf(*ev.s, psn)) {
    case Route::Unknown:
      return errAEUnknownAddressType;
    case Route::Transport:
      // Only psn is recorded here; the transport gets the caller's event, not a copy.
      toTransport = true;
      return noErr;
    case Route::Self:
      break;
    }
    // The handler works on its own copy, stamped with the sender.
    Desc c;
    if (OSErr e = CopyDesc(ev.type, ev.s, c))
      return e;
    // Parameter read marks are cleared so the handler sees every parameter as unread.
    for (Item &p : c.data->items)
      p.read = false;
    ProcessSerialNumber self = CurrentPSN();
    const SInt16 source = kAESameProcess;
    Desc d;
    if (OSErr e = MakeData(typeProcessSerialNumber, &self, sizeof self, d))
      return e;
    SetAttr(*c.data, keyOriginalAddressAttr, std::move(d));
    if (OSErr e = MakeData(typeSInt16, &source, 2, d))
      return e;
    SetAttr(*c.data, keyEventSourceAttr, std::move(d));
    Desc r;
    // Only kAEWaitReply builds a reply event. Otherwise answer stays null and NoteError writes
    // nothing into it.
    if (mode == kAEWaitReply) {
      if (OSErr e = MakeReply(*ev.s, r))
        return e;
    }
    // Class and ID come from the original event; a missing one reads as 0.
    const AEEventClass cls = AttrValue<AEEventClass>(*ev.s, keyEventClassAttr, 0);
    const AEEventID id = AttrValue<AEEventID>(*ev.s, keyEventIDAttr, 0);
    found = LookupHandler(cls, id, handler);
    Hand(std::move(c), &copy);
    Hand(std::move(r), &answer);
    return noErr;
  });
  if (err == noErr && toTransport) {
    // To another process, outside the lock (the transport may block).
    PlatformAESendTransport transport;
    {
      Guard g(Lock());
      transport = SS().transport;
    }
    AEDesc local;
    AEInitializeDesc(&local);
    // With no transport installed the send fails with connectionInvalid. A temporary reply stands
    // in when the caller gave none and is disposed of afterwards.
    err = transport ? transport(&psn, theAppleEvent, reply ? reply : &local, sendMode) : connectionInvalid;
    if (reply == nullptr)
      AEDisposeDesc(&local);
    return err;
  }
  if (err != noErr) {
    AEDisposeDesc(&copy);
    AEDisposeDesc(&answer);
    return err;
  }
  // The handler runs after the barrier has returned and the lock is released.
  err = found ? handler.proc(&copy, &answer, handler.refcon) : errAEEventNotHandled;
  NoteError(&answer, err);
  AEDisposeDesc(&copy);
  // The caller now owns answer and must dispose of it.
  if (reply)
    *reply = answer;
  else
    AEDisposeDesc(&answer);
  return err;
}

// Dispatches the caller's own event to its handler, with the same lookup as AESend but no copy, no
// sender stamp and no reply event built.
OSErr PlatformAEDispatchEvent(const AppleEvent *theAppleEvent, AppleEvent *reply) noexcept {
  Handler handler{};
  bool found = false;
  OSErr err = Barrier([&]() -> OSErr {
    Guard g(Lock());
    View ev;
    if (OSErr e = Look(theAppleEvent, ev))
      return e;
    if (ev.kind() != Kind::Event)
      return errAENotAppleEvent;
    found = LookupHandler(AttrValue<AEEventClass>(*ev.s, keyEventClassAttr, 0),
                          AttrValue<AEEventID>(*ev.s, keyEventIDAttr, 0), handler);
    return noErr;
  });
  if (err)
    return err;
  AEDesc local;
  AEInitializeDesc(&local);
  // Without a caller reply, the handler gets a null local descriptor, so NoteError has nothing to
  // write into.
  AppleEvent *r = reply ? reply : &local;
  err = found ? handler.proc(theAppleEvent, r, handler.refcon) : errAEEventNotHandled;
  NoteError(r, err);
  if (reply == nullptr)
    AEDisposeDesc(&local);
  return err;
}

void PlatformSetAESendTransport(PlatformAESendTransport transport) noexcept {
  Guard g(Lock());
  SS().transport = transport;
}

void PlatformSetAECurrentProcess(PlatformAECurrentProcess lookup) noexcept {
  Guard g(Lock());
  SS().current = lookup;
}

Boolean PlatformAEIsCurrentProcess(const ProcessSerialNumber *psn) noexcept {
  if (psn == nullptr)
    return false;
  // {0, kCurrentProcess} always means this process, hook or not.
  if (psn->highLongOfPSN == 0 && psn->lowLongOfPSN == kCurrentProcess)
    return true;
  PlatformAECurrentProcess hook;
  {
    Guard g(Lock());
    // The hook is read under the lock but called outside it.
    hook = SS().current;
  }
  if (hook) {
    ProcessSerialNumber self;
    return hook(&self) == noErr && self.highLongOfPSN == psn->highLongOfPSN &&
           self.lowLongOfPSN == psn->lowLongOfPSN;
  }
  // With no hook installed, a serial number is this process when its high long equals the process
  // ID.
  return psn->highLongOfPSN == UInt32(::getpid());
}

// These UPPs are the plain function pointers, so disposing of them does nothing.
AEIdleUPP NewAEIdleUPP(AEIdleProcPtr userRoutine) noexcept { return userRoutine; }
void DisposeAEIdleUPP(AEIdleUPP) noexcept {}
AEEventHandlerUPP NewAEEventHandlerUPP(AEEventHandlerProcPtr userRoutine) noexcept { return userRoutine; }
void DisposeAEEventHandlerUPP(AEEventHandlerUPP) noexcept {}

// Empties both handler tables and both hooks; the send state object itself stays allocated.
void PlatformResetAppleEvents(void) noexcept {
  Guard g(Lock());
  SS().handlers.clear();
  SS().transport = nullptr;
  SS().current = nullptr;
}

} // extern "C"
