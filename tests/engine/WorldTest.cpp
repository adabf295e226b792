/*
 * Drives a world frame by frame and checks in which order component hooks, coroutines, tasks and
 * worker jobs run, and what becomes of them when their owner or the world goes away. The lifecycle
 * tests attach a Recorder, whose hooks append to a journal owned by the fixture, and compare that
 * journal with an exact sequence. Objects are made through static calls that take no world, so the
 * tests that need one have it in place before they create anything. For routines, time is only
 * what the test writes into the frame input. Waits on real threads are loops with an upper bound,
 * so a lost completion ends in a failed expectation and not in a hang.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/engine.h"

using namespace Tervane::Engine;
using ::testing::ElementsAre;

namespace {

// Set while an EngineTest fixture lives and null otherwise. It is a global because recorders are
// built inside AddComponent and get only their name from the test.
std::vector<std::string>* journal = nullptr;

// Writes every lifecycle step to the journal as "name:step".
class Recorder : public Component {
 public:
  explicit Recorder(std::string name) : _name(std::move(name)) {}
  // Called after the update step has been noted, so whatever it sets off, such as a destroy,
  // stands behind "name:update" in the journal.
  std::function<void()> onUpdate;

 protected:
  void Awake() override { Note("awake"); }
  void OnEnable() override { Note("enable"); }
  void Start() override { Note("start"); }
  void Update() override {
    Note("update");
    if (onUpdate) onUpdate();
  }
  void OnDisable() override { Note("disable"); }
  void OnDestroy() override { Note("destroy"); }

 private:
  void Note(const char* step) {
    // Without a journal the step is dropped, which is what happens to recorders that go down
    // together with the fixture's world.
    if (journal) journal->push_back(_name + ":" + step);
  }
  std::string _name;
};

// Gives each test a new world and an empty journal. Tests clear the journal between phases, so an
// expectation lists just the steps since the last clear.
class EngineTest : public ::testing::Test {
 protected:
  EngineTest() { journal = &_journal; }
  // A destructor body runs before the members are destroyed, so the pointer is already null when
  // _world goes, and the teardown of recorders still in it writes nothing.
  ~EngineTest() override { journal = nullptr; }
  // Without an argument the frame runs at time 0, so repeated calls advance frames but not the
  // clock.
  void Frame(double t = 0) {
    FrameInput in;
    in.realTime = t;
    _world.RunFrame(in);
  }
  std::vector<std::string> _journal;
  // Declared after _journal, hence destroyed before it.
  World _world;
};

// Awake runs inside AddComponent even on an inactive object, enable only once the object is
// active, and start waits for the first frame that finds the component enabled. Start comes once,
// so the second frame adds a single update.
TEST_F(EngineTest, LifecycleRunsInOrderAndOnlyWhileActive) {
  auto a = Object::Create("a");
  a->AddComponent<Recorder>("r1");
  auto inactive = Object::Create("b");
  inactive->SetActive(false);
  inactive->AddComponent<Recorder>("r2");
  EXPECT_THAT(_journal, ElementsAre("r1:awake", "r1:enable", "r2:awake"));

  _journal.clear();
  Frame();
  Frame();
  EXPECT_THAT(_journal, ElementsAre("r1:start", "r1:update", "r1:update"));

  _journal.clear();
  // Both switches act inside SetActive, which is why enable and disable stand ahead of the frame's
  // own steps. By the time the frame runs, r1 is disabled and gets no update.
  inactive->SetActive(true);
  a->SetActive(false);
  Frame();
  EXPECT_THAT(_journal, ElementsAre("r2:enable", "r1:disable", "r2:start", "r2:update"));
}

TEST_F(EngineTest, DestroyDisablesWholeTreeThenDestroysAndHandlesReadGoneAtOnce) {
  auto parent = Object::Create("parent");
  auto child = Object::Create("child", parent);
  auto rp = parent->AddComponent<Recorder>("p");
  auto rc = child->AddComponent<Recorder>("c");
  Frame();
  _journal.clear();

  Object::Destroy(parent);
  // Two passes over the tree, each parent first: everything is disabled before anything is
  // destroyed. Both have finished when Destroy returns, with no frame in between.
  EXPECT_THAT(_journal, ElementsAre("p:disable", "c:disable", "p:destroy", "c:destroy"));
  EXPECT_TRUE(parent == nullptr);
  EXPECT_TRUE(child == nullptr);
  EXPECT_TRUE(rc == nullptr);
  EXPECT_FALSE(rp);
  // Using a dead handle throws; it does not reach the destroyed component.
  EXPECT_THROW(rp->Enabled(), std::logic_error);
  Object::Destroy(parent);  // a second destroy is harmless
  Frame();                  // reclaim; the handles stay safe
  EXPECT_TRUE(rc == nullptr);
}

TEST_F(EngineTest, DestroyingDuringAFrameIsSafeAndSkipsTheDestroyedWork) {
  auto a = Object::Create("a");
  auto b = Object::Create("b");
  auto ra = a->AddComponent<Recorder>("a");
  b->AddComponent<Recorder>("b");
  Frame();
  _journal.clear();
  ra->onUpdate = [&] {
    Object::Destroy(b);
    Object::Destroy(a);  // destroys itself while its own Update runs
  };
  Frame();
  // b was destroyed before its turn came, so it has no update in this frame. a's disable and
  // destroy are noted while its own Update is still on the stack, after b's because the calls are
  // made in that order.
  EXPECT_THAT(_journal, ElementsAre("a:update", "b:disable", "b:destroy", "a:disable", "a:destroy"));
  _journal.clear();
  Frame();
  EXPECT_TRUE(_journal.empty());
}

// A model's node chain can be far deeper than the call stack allows frames: every walk of the
// tree (world pose, search, activation, destruction, reclaiming) must cost heap only.
TEST_F(EngineTest, AChainOfAHundredThousandObjectsIsWalkedActivatedAndDestroyed) {
  constexpr int Depth = 100'000;
  auto top = Object::Create("top");
  // Holds the deepest object so far, under which the next one is hung. The loop adds Depth - 1
  // objects, which together with top makes Depth.
  Ref<Object> last = top;
  for (int i = 1; i < Depth; ++i) {
    // Only the final object is called "bottom", so the later search by name has one match and must
    // reach the far end of the chain.
    last = Object::Create(i + 1 == Depth ? "bottom" : "link", last);
    last->GetTransform().SetLocalPosition({0.0f, 0.001f, 0.0f});
  }
  last->AddComponent<Recorder>("bottom");
  // 99,999 steps of 0.001 add up to about 99.999. The tolerance is as wide as 1 because float
  // rounding piles up over that many additions.
  EXPECT_NEAR(last->GetTransform().Position().y, (Depth - 1) * 0.001f, 1.0f);
  EXPECT_NEAR(last->GetTransform().LocalToWorld()[3][1], (Depth - 1) * 0.001f, 1.0f);
  EXPECT_NEAR(last->GetTransform().LossyScale().x, 1.0f, 1e-6f);
  EXPECT_EQ(Object::Find("bottom"), last);
  EXPECT_EQ(top->GetComponentsInChildren<Recorder>().size(), 1u);
  _journal.clear();
  // Switching off the top reaches the recorder through all the levels. The search then leaves it
  // out unless told to include inactive objects.
  top->SetActive(false);
  EXPECT_TRUE(top->GetComponentsInChildren<Recorder>().empty());
  EXPECT_EQ(top->GetComponentsInChildren<Recorder>(true).size(), 1u);
  top->SetActive(true);
  Object::Destroy(top);
  // One step each from the two SetActive calls and two from Destroy. No start or update appears
  // because no frame has run yet.
  EXPECT_THAT(_journal, ElementsAre("bottom:disable", "bottom:enable", "bottom:disable", "bottom:destroy"));
  EXPECT_TRUE(last == nullptr);
  Frame();  // reclaims the chain
}

TEST_F(EngineTest, ComponentAddedDuringUpdateStartsNextFrame) {
  auto a = Object::Create("a");
  auto r = a->AddComponent<Recorder>("a");
  Frame();
  r->onUpdate = [&] {
    r->onUpdate = nullptr;
    a->AddComponent<Recorder>("late");
  };
  _journal.clear();
  Frame();
  Frame();
  // Awake and enable of the late component fall inside a's update, as AddComponent runs them at
  // once. In the next frame its start comes ahead of the updates, even of a's, which was added
  // earlier.
  EXPECT_THAT(_journal, ElementsAre("a:update", "late:awake", "late:enable", "late:start", "a:update", "late:update"));
}

TEST_F(EngineTest, ReparentKeepsOrDropsWorldPose) {
  auto p = Object::Create("p");
  p->GetTransform().SetLocalPosition({1, 2, 3});
  p->GetTransform().SetLocalRotation(Euler(0, 90, 0));
  auto c = Object::Create("c");
  c->GetTransform().SetLocalPosition({0, 0, 1});
  // With true the world position stays at (0, 0, 1), so the local pose has to change to make up
  // for p's offset and turn.
  c->SetParent(p, true);
  EXPECT_NEAR(glm::distance(c->GetTransform().Position(), glm::vec3(0, 0, 1)), 0, 1e-5);
  auto d = Object::Create("d");
  d->GetTransform().SetLocalPosition({0, 0, 1});
  // With false the local (0, 0, 1) is kept and read in p's space: turned it is (1, 0, 0), and p's
  // position (1, 2, 3) added gives (2, 2, 3).
  d->SetParent(p, false);
  // +z turned by yaw +90 points along +x.
  EXPECT_NEAR(glm::distance(d->GetTransform().Position(), glm::vec3(2, 2, 3)), 0, 1e-5);
  // c already hangs under p, so hanging p under c would close a loop.
  EXPECT_THROW(p->SetParent(c, true), std::logic_error);
}

// Pins down the signs and axes that the rest relies on: each case turns `in` by `q` and expects
// `out`. The LookRotation cases show that +z is the forward axis and that the second argument is
// up.
TEST(Space, ConventionsOfRotation) {
  struct Case {
    glm::quat q;
    glm::vec3 in, out;
  } cases[] = {
      {Euler(0, 90, 0), {0, 0, 1}, {1, 0, 0}},             // positive yaw: +z onto +x
      {Euler(90, 0, 0), {0, 0, -1}, {0, 1, 0}},            // the quad's -z face looks up
      {LookRotation({1, 0, 0}), {0, 0, 1}, {1, 0, 0}},
      {LookRotation({0, 0, 1}, {0, 1, 0}), {0, 1, 0}, {0, 1, 0}},
      {Euler(0, 0, 90), {1, 0, 0}, {0, 1, 0}},
  };
  for (auto& c : cases) EXPECT_NEAR(glm::distance(c.q * c.in, c.out), 0, 1e-5);
  // The yaw of 200 must come back as 200 and not as the equal turn of -160.
  glm::vec3 e = EulerAngles(Euler(10, 200, 30));
  EXPECT_NEAR(e.x, 10, 1e-3);
  EXPECT_NEAR(e.y, 200, 1e-3);
  EXPECT_NEAR(e.z, 30, 1e-3);
}

// ---- routines and tasks --------------------------------------------------------------------

class Host : public Component {};

// Logs once after each kind of wait, so the log shows where in a frame that wait ends. The
// coroutine keeps only a reference to the log, so the caller's vector must outlive it.
Routine CountFrames(std::vector<std::string>& log) {
  log.push_back("started");
  co_await Wait::NextFrame{};
  log.push_back("frame");
  co_await Wait::EndOfFrame{};
  log.push_back("end of frame");
  co_await Wait::Seconds{1.0};
  log.push_back("after a second");
}

TEST_F(EngineTest, RoutineRunsToFirstWaitAtOnceThenFollowsItsWaits) {
  std::vector<std::string> log;
  // A second world beside the fixture's. The object created next follows this one's frames. Its
  // draw hook writes to the same log, which shows on which side of drawing a wait ends.
  World world(HostHooks{.draw = [&] { log.push_back("draw"); }});
  auto host = Object::Create("h")->AddComponent<Host>();
  auto handle = host->StartRoutine(CountFrames(log));
  EXPECT_THAT(log, ElementsAre("started"));
  auto frame = [&](double t) {
    FrameInput in;
    in.realTime = t;
    world.RunFrame(in);
  };
  frame(0.0);
  EXPECT_THAT(log, ElementsAre("started", "frame", "draw", "end of frame"));
  // The wait of one second began at the end of the frame at time 0, so 0.99 falls short and 1.0
  // just reaches it: the limit itself counts as elapsed.
  frame(0.5);
  frame(0.99);
  EXPECT_TRUE(handle.Running());
  EXPECT_EQ(std::count(log.begin(), log.end(), "after a second"), 0);
  frame(1.0);
  // The last entry is this frame's draw, so the routine's entry is the one before it: a wait for
  // seconds ends ahead of drawing.
  EXPECT_EQ(log[log.size() - 2], "after a second");
  EXPECT_FALSE(handle.Running());
}

// Ticks once when started and once for each frame that resumes it. It has no end of its own and
// must be stopped from outside.
Routine Forever(int& ticks) {
  for (;;) {
    ++ticks;
    co_await Wait::NextFrame{};
  }
}

TEST_F(EngineTest, RoutineStopsByHandleAndWithItsOwner) {
  int byHandle = 0, byOwner = 0;
  auto obj = Object::Create("h");
  auto host = obj->AddComponent<Host>();
  auto h1 = host->StartRoutine(Forever(byHandle));
  host->StartRoutine(Forever(byOwner));
  Frame();
  host->StopRoutine(h1);
  EXPECT_FALSE(h1.Running());
  Frame();
  Object::Destroy(obj);
  Frame();
  Frame();
  // byHandle counts the start and the first frame, then is stopped. byOwner also gets the second
  // frame before its object is destroyed, and the last two frames add nothing.
  EXPECT_EQ(byHandle, 2);
  EXPECT_EQ(byOwner, 3);
}

Task<int> Answer(int frames) {
  for (int i = 0; i < frames; ++i) co_await Wait::NextFrame{};
  co_return 42;
}

// Waits a frame first, so the error is thrown while a world runs its frame and not in the call
// that made the task.
Task<int> Failing() {
  co_await Wait::NextFrame{};
  throw std::runtime_error("download broke");
}

// Needs three frames: two for the answer and one for the failure. The error arrives at the
// co_await as an ordinary exception, so the task goes on after catching it.
Task<> AwaitBoth(std::vector<std::string>& log) {
  int v = co_await Answer(2);
  log.push_back("answer " + std::to_string(v));
  try {
    co_await Failing();
  } catch (const std::exception& e) {
    log.push_back(std::string("caught ") + e.what());
  }
}

TEST_F(EngineTest, TaskAwaitsTaskAndCarriesItsErrorToTheAwaiter) {
  std::vector<std::string> log;
  auto task = AwaitBoth(log);
  // Three frames are enough; the bound stops the loop if the task hangs.
  for (int i = 0; i < 4 && !task.Done(); ++i) Frame();
  EXPECT_TRUE(task.Done());
  // The failure was caught inside AwaitBoth, so it does not count as this task's own.
  EXPECT_FALSE(task.Failed());
  EXPECT_THAT(log, ElementsAre("answer 42", "caught download broke"));
}

// Dropping the handle does not cancel a task. Only Failing's error is logged, since the same error
// inside AwaitBoth had an awaiter that caught it.
TEST_F(EngineTest, TaskNobodyAwaitsIsKeptUntilItEndsAndItsErrorIsLogged) {
  std::vector<std::string> errors;
  _world.AddLogSink([&](LogLevel level, std::string_view text) {
    if (level == LogLevel::Error) errors.emplace_back(text);
  });
  std::vector<std::string> log;
  { auto dropped = AwaitBoth(log); }
  { auto dropped = Failing(); }
  Frame();
  Frame();
  Frame();
  EXPECT_THAT(log, ElementsAre("answer 42", "caught download broke"));
  EXPECT_THAT(errors, ElementsAre("Task: error that nobody awaited - download broke"));
}

// Each task that never ends awaits one that never ends either: the world going away destroys the
// outer ones, whose inner tasks are handed to the world only then, while it is destroying. Each
// task holds a copy of `alive` until its frame is destroyed.
Task<int> NeverEnds(std::shared_ptr<int> alive) {
  while (*alive >= 0) co_await Wait::NextFrame{};
  // Reached only if the value turns negative, which the test does not let happen.
  co_return 0;
}
Task<> AwaitsNeverEnds(std::shared_ptr<int> alive) { co_await NeverEnds(alive); }

TEST(WorldEnd, DestroysEveryTaskStillRunningAndTheTasksTheyAwait) {
  auto alive = std::make_shared<int>(0);
  {
    World world;
    for (int i = 0; i < 100; ++i) {
      auto dropped = AwaitsNeverEnds(alive);
    }
    world.RunFrame({});
    // 100 outer and 100 inner tasks hold one copy each, and the test holds one: 201.
    EXPECT_EQ(alive.use_count(), 201);
  }
  EXPECT_EQ(alive.use_count(), 1);
}

// ---- lookups by type ------------------------------------------------------------------------

struct Greeter {
  virtual ~Greeter() = default;
  virtual std::string Greet() const = 0;
};
class Base : public Component {};
// Greeter does not derive from Component, so finding this class by Greeter means crossing over to
// its second base.
class Derived : public Base, public Greeter {
 public:
  std::string Greet() const override { return "bonjour"; }
};
class Unrelated : public Component {};

// What a class is a kind of is learnt at the first lookup and answered from then on: the same
// answers, a base class or an interface finding the first component that is one.
TEST(ComponentLookup, ByBaseClassOrInterfaceFindsTheFirstThatIsOneEveryTime) {
  World world;
  auto object = Object::Create("O");
  object->AddComponent<Unrelated>();
  auto derived = object->AddComponent<Derived>();
  auto base = object->AddComponent<Base>();
  auto child = Object::Create("Child", object);
  child->AddComponent<Derived>();
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    // `derived` was added before `base` and is a Base too, so it is the first match. Further down,
    // the child's Derived raises the count to 3 for Base and 2 for Greeter, because the search
    // includes the object itself.
    EXPECT_EQ(object->GetComponent<Base>().Get(), derived.Get());
    EXPECT_EQ(object->GetComponent<Derived>().Get(), derived.Get());
    ASSERT_TRUE(object->GetComponent<Greeter>());
    EXPECT_EQ(object->GetComponent<Greeter>()->Greet(), "bonjour");
    EXPECT_EQ(object->GetComponentsInChildren<Base>().size(), 3u);
    EXPECT_EQ(object->GetComponentsInChildren<Greeter>().size(), 2u);
    EXPECT_FALSE(child->GetComponent<Unrelated>());
  }
  // What was learnt about classes must not keep a destroyed component alive in the answers: the
  // next Base takes its place, and no Greeter is left.
  Object::Destroy(derived);
  EXPECT_EQ(object->GetComponent<Base>().Get(), base.Get());
  EXPECT_FALSE(object->GetComponent<Greeter>());
}

// ---- work on a worker thread ------------------------------------------------------------------

// Awaits work on a worker and writes down what came back and on which thread the task went on.
Task<void> AwaitWorker(std::function<int(std::stop_token)> work, std::vector<std::string>& log) {
  // Read before the first await, while the body still runs on the thread that made the task.
  const auto mainThread = std::this_thread::get_id();
  try {
    int value = co_await RunOnWorker(std::move(work));
    log.push_back("got " + std::to_string(value));
  } catch (const std::exception& e) {
    log.push_back(std::string("caught ") + e.what());
  }
  // Silent when all is well, so the exact match on the log also fails if the task resumed on the
  // wrong thread.
  if (std::this_thread::get_id() != mainThread) log.push_back("resumed off the main thread");
}

TEST(Workers, BlockingWaitEndsInTheFrameOfTheAwaitPollingGoesOnAfterTheWorkEnds) {
  for (WorkerWait mode : {WorkerWait::Block, WorkerWait::Poll}) {
    SCOPED_TRACE(mode == WorkerWait::Block ? "block" : "poll");
    World world(HostHooks{.workers = mode});
    std::vector<std::string> log;
    std::atomic<bool> release{false};
    std::thread::id workerThread;
    auto task = AwaitWorker(
        [&](std::stop_token) {
          workerThread = std::this_thread::get_id();
          // Under Block the main thread waits where it awaits, so the work must not wait on it.
          while (mode == WorkerWait::Poll && !release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
          return 7;
        },
        log);
    if (mode == WorkerWait::Block) {
      EXPECT_TRUE(task.Done()) << "no frame ran: the task went on where it awaited";
    } else {
      // `release` is still false, so these frames cannot finish the task however fast the worker
      // is.
      for (int i = 0; i < 3; ++i) world.RunFrame(FrameInput{});
      EXPECT_FALSE(task.Done()) << "frames go on while the work runs";
      release = true;
      for (int i = 0; i < 2000 && !task.Done(); ++i) {
        world.RunFrame(FrameInput{});
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      EXPECT_TRUE(task.Done());
    }
    EXPECT_NE(workerThread, std::this_thread::get_id());
    EXPECT_THAT(log, ElementsAre("got 7"));

    log.clear();
    // The return type is spelled out because a body that only throws would deduce void, which does
    // not fit work returning int.
    auto failing = AwaitWorker([](std::stop_token) -> int { throw std::runtime_error("decode broke"); }, log);
    for (int i = 0; i < 2000 && !failing.Done(); ++i) {
      world.RunFrame(FrameInput{});
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_THAT(log, ElementsAre("caught decode broke"));
  }
}

// Work still running when the world ends is told to stop and waited for, so none outlives it;
// a caller's own stop request reaches the work too.
TEST(Workers, TheWorldsEndOrTheCallersRequestStopsTheWork) {
  auto stoppedByWorld = std::make_shared<std::atomic<bool>>(false);
  auto stoppedByCaller = std::make_shared<std::atomic<bool>>(false);
  std::stop_source cancel;
  {
    World world(HostHooks{.workers = WorkerWait::Poll});
    // Makes work that ends only when its token asks it to, so a set flag proves that the request
    // arrived. The flag is shared, as the work may outlast the scope that started it.
    auto untilStopped = [](std::shared_ptr<std::atomic<bool>> flag) {
      return [flag](std::stop_token stop) {
        while (!stop.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        *flag = true;
        return 0;
      };
    };
    // Has no token from the caller, so only the world's end can stop it.
    auto byWorld = RunOnWorker<int>(untilStopped(stoppedByWorld));
    auto byCaller = RunOnWorker<int>(untilStopped(stoppedByCaller), cancel.get_token());
    world.RunFrame(FrameInput{});
    cancel.request_stop();
    for (int i = 0; i < 2000 && !byCaller.Done(); ++i) {
      world.RunFrame(FrameInput{});
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(byCaller.Done());
    EXPECT_TRUE(*stoppedByCaller);
    // The caller's request touched its own work alone.
    EXPECT_FALSE(byWorld.Done());
    EXPECT_FALSE(*stoppedByWorld);
  }
  EXPECT_TRUE(*stoppedByWorld) << "the world joined the work before it ended";
}

// ---- app services --------------------------------------------------------------------------

class Receiver : public Component {
 public:
  std::string got;

 protected:
  void Awake() override {
    // Registered in Awake, so the object can take the message as soon as AddComponent returns.
    RegisterMessage("OnDone", [this](const std::string& s) { got = s; });
  }
};

TEST_F(EngineTest, SendMessageReachesTheNamedActiveObjectOnly) {
  auto r = Object::Create("Receiver")->AddComponent<Receiver>();
  EXPECT_TRUE(App::SendMessage("Receiver", "OnDone", "tervane://auth?x=1"));
  EXPECT_EQ(r->got, "tervane://auth?x=1");
  // False both when the object has no such handler and when no object has the name.
  EXPECT_FALSE(App::SendMessage("Receiver", "Other", "x"));
  EXPECT_FALSE(App::SendMessage("Nobody", "OnDone", "x"));
  r->GameObject().SetActive(false);
  EXPECT_FALSE(App::SendMessage("Receiver", "OnDone", "y"));
}

TEST_F(EngineTest, DeepLinkListenersGetLinksUntilTheirSubscriptionGoes) {
  std::vector<std::string> got;
  // Held by pointer so that the subscription can end in the middle of the test.
  auto sub = std::make_unique<App::DeepLinkSubscription>([&](const std::string& u) { got.push_back(u); });
  _world.DeliverDeepLink("tervane://ar?a=1");
  sub.reset();
  _world.DeliverDeepLink("tervane://ar?a=2");
  EXPECT_THAT(got, ElementsAre("tervane://ar?a=1"));
}

}  // namespace
