// Dependency order, feature registry and plug-in host: in-process fakes for
// the order and lifecycle, the real loader for the library cases.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QWidget>

#include <memory>

#include "AppContext.h"
#include "FeatureRegistry.h"
#include "PluginHost.h"
#include "RegistryTestSupport.h"

using namespace registry_test;

namespace {

// "a:b+c" describes plug-in a, which needs b and c; "a" has no dependencies.
QList<Dependency::Spec> specsFrom(const QStringList& texts)
{
    QList<Dependency::Spec> specs;
    for (const QString& text : texts) {
        const int colon = text.indexOf(QLatin1Char(':'));
        Dependency::Spec spec;
        spec.id = colon < 0 ? text : text.left(colon);
        if (colon >= 0)
            spec.dependencies = text.mid(colon + 1).split(QLatin1Char('+'));
        specs.append(spec);
    }
    return specs;
}

// Fakes built from the same "id:dep+dep" texts, all writing one trace.
struct FakeSet
{
    QStringList trace;
    std::vector<std::unique_ptr<FakeFeaturePlugin>> plugins;

    FakeFeaturePlugin* add(const QString& text)
    {
        const Dependency::Spec spec = specsFrom({text}).first();
        plugins.push_back(std::make_unique<FakeFeaturePlugin>(spec.id, spec.dependencies, &trace));
        return plugins.back().get();
    }
};

QStringList idsOf(const QList<IFeaturePlugin*>& plugins)
{
    QStringList ids;
    for (IFeaturePlugin* p : plugins)
        ids.append(p->id());
    return ids;
}

} // namespace

TEST(DependencySort, OrderAndBlockedIds)
{
    const struct
    {
        const char* name;
        QStringList specs;
        bool ok;
        QStringList order;
        QStringList blocked;
    } cases[] = {
        {"independent keep list order", {"a", "b", "c"}, true, {"a", "b", "c"}, {}},
        {"dependant waits", {"a:c", "b", "c"}, true, {"b", "c", "a"}, {}},
        {"a freed plug-in queues behind the waiting ones", {"d:a", "a", "b", "c"}, true, {"a", "b", "c", "d"}, {}},
        {"chain against list order", {"c:b", "b:a", "a"}, true, {"a", "b", "c"}, {}},
        {"diamond", {"top:l+r", "r:base", "l:base", "base"}, true, {"base", "r", "l", "top"}, {}},
        {"dependency named twice", {"b:a+a", "a"}, true, {"a", "b"}, {}},
        {"unknown dependency counts as met", {"a:zz", "b"}, true, {"a", "b"}, {}},
        {"empty list", {}, true, {}, {}},
        {"cycle and its waiter", {"a:b", "b:a", "c:a"}, false, {}, {"a", "b", "c"}},
        {"self dependency", {"a:a", "b"}, false, {}, {"a"}},
        {"cycle behind a free plug-in", {"free", "x:y", "y:x", "w:free"}, false, {}, {"x", "y"}},
        // A shared id: dependants wait on the later one; both positions appear.
        {"shared id", {"x:z", "y:x", "x", "z"}, true, {"x", "z", "y", "x"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QList<QString> order{QStringLiteral("stale")};
        QStringList blocked{QStringLiteral("stale")};
        EXPECT_EQ(Dependency::sort(specsFrom(c.specs), &order, &blocked), c.ok);
        EXPECT_EQ(QStringList(order), c.order);
        if (c.ok)
            EXPECT_EQ(blocked, QStringList{QStringLiteral("stale")}); // untouched on success
        else
            EXPECT_EQ(blocked, c.blocked);
        // Without a blocked list the result is the same.
        QList<QString> order2;
        EXPECT_EQ(Dependency::sort(specsFrom(c.specs), &order2, nullptr), c.ok);
        EXPECT_EQ(QStringList(order2), c.order);
    }
}

TEST(DependencySort, NullOrderTouchesNothing)
{
    QStringList blocked{QStringLiteral("keep")};
    EXPECT_FALSE(Dependency::sort(specsFrom({"a:b", "b:a"}), nullptr, &blocked));
    EXPECT_EQ(blocked, QStringList{QStringLiteral("keep")});
}

TEST(FeatureRegistration, RegistrationAndSortedPlugins)
{
    FakeSet set;
    FeatureRegistry registry;
    FakeFeaturePlugin* a = set.add(QStringLiteral("a:c"));
    FakeFeaturePlugin* b = set.add(QStringLiteral("b"));
    FakeFeaturePlugin* c = set.add(QStringLiteral("c"));
    FakeFeaturePlugin* again = set.add(QStringLiteral("a"));
    for (IFeaturePlugin* p : QList<IFeaturePlugin*>{a, b, c, again, nullptr})
        registry.registerPlugin(p);

    ASSERT_EQ(registry.entries().size(), 3);
    const FeatureRegistry::Entry& first = registry.entries().first();
    EXPECT_EQ(first.id, QStringLiteral("a"));
    EXPECT_EQ(first.name, QStringLiteral("A"));
    EXPECT_EQ(first.dependencies, QStringList{QStringLiteral("c")});
    EXPECT_EQ(first.path, QStringLiteral("(in-process)"));
    EXPECT_TRUE(first.loaded);
    EXPECT_EQ(registry.pluginById(QStringLiteral("a")), a);
    EXPECT_EQ(registry.pluginById(QStringLiteral("A")), nullptr);

    QStringList blocked{QStringLiteral("stale")};
    EXPECT_EQ(registry.sortedPlugins(&blocked), (QList<IFeaturePlugin*>{b, c, a}));
    EXPECT_EQ(registry.sortedPlugins(), (QList<IFeaturePlugin*>{b, c, a}));

    FeatureRegistry cyclic;
    FakeFeaturePlugin* x = set.add(QStringLiteral("x:y"));
    FakeFeaturePlugin* y = set.add(QStringLiteral("y:x"));
    cyclic.registerPlugin(x);
    cyclic.registerPlugin(y);
    EXPECT_TRUE(cyclic.sortedPlugins(&blocked).isEmpty());
    EXPECT_EQ(blocked, (QStringList{QStringLiteral("x"), QStringLiteral("y")}));
    EXPECT_TRUE(cyclic.sortedPlugins(nullptr).isEmpty());
    EXPECT_TRUE(set.trace.isEmpty());
}

TEST(HostLifecycle, InitialisesInOrderAndShutsDownInReverse)
{
    FakeSet set;
    FakeFeaturePlugin* a = set.add(QStringLiteral("a:c"));
    set.add(QStringLiteral("b"));
    set.add(QStringLiteral("c"));
    {
        PluginHost host(appContext());
        for (auto& p : set.plugins)
            host.registerPlugin(p.get());
        QStringList problems{QStringLiteral("untouched")};
        EXPECT_EQ(host.initializeRegistered(&problems), 3);
        EXPECT_EQ(problems, QStringList{QStringLiteral("untouched")});
        EXPECT_EQ(a->lastHost, &host);
        // A second call initialises everything again and counts all of it.
        EXPECT_EQ(host.initializeRegistered(), 6);
        EXPECT_EQ(idsOf(host.initializedPlugins()), (QStringList{"b", "c", "a", "b", "c", "a"}));
        set.trace.clear();
    }
    EXPECT_EQ(set.trace, (QStringList{"shutdown:a", "shutdown:c", "shutdown:b", "shutdown:a", "shutdown:c",
                                      "shutdown:b"}));
}

TEST(HostLifecycle, CycleInitialisesNothingAndReplacesProblems)
{
    FakeSet set;
    {
        PluginHost host(nullptr);
        host.registerPlugin(set.add(QStringLiteral("ok")));
        host.registerPlugin(set.add(QStringLiteral("p:q")));
        host.registerPlugin(set.add(QStringLiteral("q:p")));
        QStringList problems{QStringLiteral("earlier text"), QStringLiteral("more")};
        EXPECT_EQ(host.initializeRegistered(&problems), 0);
        EXPECT_EQ(problems, (QStringList{QStringLiteral("p"), QStringLiteral("q")}));
        EXPECT_EQ(host.initializeRegistered(nullptr), 0);
        EXPECT_TRUE(host.initializedPlugins().isEmpty());
    }
    EXPECT_TRUE(set.trace.isEmpty()); // neither initialised nor shut down
}

TEST(HostLifecycle, EmptyHostCountsNothing)
{
    PluginHost host(appContext());
    QStringList problems;
    EXPECT_EQ(host.initializeRegistered(&problems), 0);
    EXPECT_TRUE(problems.isEmpty());
}

TEST(HostLifecycle, ContextBusAndWorkspaces)
{
    PluginHost without(nullptr);
    EXPECT_EQ(without.context(), nullptr);
    EXPECT_EQ(without.eventBus(), nullptr);

    AppContext own;
    PluginHost host(&own);
    EXPECT_EQ(host.context(), &own);
    EXPECT_EQ(host.eventBus(), own.eventBus());
    IPluginHost* asInterface = &host;
    EXPECT_EQ(asInterface->eventBus(), own.eventBus());

    QWidget kept;
    auto* dropped = new QWidget;
    host.registerWorkspace(&kept);
    host.registerWorkspace(nullptr);
    host.registerWorkspace(dropped);
    EXPECT_EQ(host.workspaces(), (QList<QWidget*>{&kept, dropped}));
    delete dropped;
    EXPECT_EQ(host.workspaces(), QList<QWidget*>{&kept});
}

// Libraries: scanned, ordered across files and traced by the plug-ins into
// the application object.
TEST(FeatureLibraries, LoadFeaturePluginsByCase)
{
    const struct
    {
        const char* folder;
        int initialised;
        QStringList trace;
        QStringList problems;
    } cases[] = {
        // a_needs_b.so is scanned first but initialised after b_base.so.
        {"features_valid", 2, {"init:test.feature.b", "init:test.feature.a"}, {}},
        {"features_missing_dep", 1, {"init:test.feature.lonely"}, {}},
        {"features_cycle", 0, {}, {"dependency cycle: test.cycle.x,test.cycle.y"}},
        {"does_not_exist", 0, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        clearLibraryTrace();
        QStringList problems;
        {
            PluginHost host(appContext());
            EXPECT_EQ(host.loadFeaturePlugins(casePath(QLatin1String(c.folder)), &problems), c.initialised);
            EXPECT_EQ(libraryTrace(), c.trace);
            EXPECT_EQ(problems, c.problems);
            clearLibraryTrace();
        }
        // Shut down in reverse.
        QStringList expected;
        for (int i = c.trace.size() - 1; i >= 0; --i)
            expected.append(QString(c.trace.at(i)).replace(QLatin1String("init:"), QLatin1String("shutdown:")));
        EXPECT_EQ(libraryTrace(), expected);
    }
}

TEST(FeatureLibraries, CycleLineFollowsTheScanLines)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(copyAs(caseFile(QStringLiteral("features_cycle"), QStringLiteral("x.so")), dir, QStringLiteral("b_x.so")));
    ASSERT_TRUE(copyAs(caseFile(QStringLiteral("features_cycle"), QStringLiteral("y.so")), dir, QStringLiteral("c_y.so")));
    ASSERT_TRUE(copyAs(caseFile(QStringLiteral("abi2"), QStringLiteral("abi2_effect.so")), dir, QStringLiteral("a_abi.so")));
    ASSERT_TRUE(copyAs(caseFile(QStringLiteral("valid"), QStringLiteral("valid_effect.so")), dir, QStringLiteral("d_effect.so")));

    clearLibraryTrace();
    QStringList problems{QStringLiteral("kept")};
    PluginHost host(nullptr);
    EXPECT_EQ(host.loadFeaturePlugins(dir.path(), &problems), 0);
    EXPECT_EQ(problems, (QStringList{QStringLiteral("kept"), QStringLiteral("a_abi.so: sdkAbi 2 != host 1"),
                                     QStringLiteral("d_effect.so: not an IFeaturePlugin"),
                                     QStringLiteral("dependency cycle: test.cycle.x,test.cycle.y")}));
    EXPECT_TRUE(libraryTrace().isEmpty());
}

TEST(FeatureLibraries, ScannedEntriesAndSharedIds)
{
    FeatureRegistry registry;
    QStringList problems;
    ASSERT_EQ(registry.scanDirectory(casePath(QStringLiteral("features_valid")), &problems), 2);
    EXPECT_TRUE(problems.isEmpty());
    const FeatureRegistry::Entry& first = registry.entries().first();
    EXPECT_EQ(first.id, QStringLiteral("test.feature.a"));
    EXPECT_EQ(first.name, QStringLiteral("Test test.feature.a"));
    EXPECT_EQ(first.dependencies, QStringList{QStringLiteral("test.feature.b")});
    EXPECT_EQ(first.path, QFileInfo(caseFile(QStringLiteral("features_valid"), QStringLiteral("a_needs_b.so"))).absoluteFilePath());
    EXPECT_TRUE(first.loaded);

    // Two libraries with one id: both are recorded, and both places of the
    // order resolve to the later library's plug-in.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(copyAs(caseFile(QStringLiteral("features_valid"), QStringLiteral("b_base.so")), dir, QStringLiteral("one.so")));
    ASSERT_TRUE(copyAs(caseFile(QStringLiteral("features_valid"), QStringLiteral("b_base.so")), dir, QStringLiteral("two.so")));
    FeatureRegistry twice;
    ASSERT_EQ(twice.scanDirectory(dir.path()), 2);
    IFeaturePlugin* earlier = twice.entries().at(0).plugin;
    IFeaturePlugin* later = twice.entries().at(1).plugin;
    ASSERT_NE(earlier, later);
    EXPECT_EQ(twice.pluginById(QStringLiteral("test.feature.b")), earlier);
    EXPECT_EQ(twice.sortedPlugins(), (QList<IFeaturePlugin*>{later, later}));
}
