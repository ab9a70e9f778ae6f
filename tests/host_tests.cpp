/*
 * Checks the library through its public header: its loaded flag and version, which connections a
 * mesh port accepts, how a port holds its value, and the layout of a point. The port tests build
 * real ports and compare their answers with literal tables or type identities. Lifetime is
 * followed through retain counts, so the order of set, release and clear in those tests is part of
 * what they check.
 */
#include <gtest/gtest.h>

#include <MorvexCore/MorvexCore.h>

namespace {

// The identity answers before anything else of the library has run: this
// test is the first in its program.
TEST(FrameworkIdentityTest, LoadedAndVersion) {
    EXPECT_TRUE(MorvexCore::isMorvexCoreLoaded());
    EXPECT_EQ(MorvexCore::currentMorvexCoreVersion(), 20080110u);
    // Asked a second time because the answer must not change after the first call.
    EXPECT_EQ(MorvexCore::currentMorvexCoreVersion(), 20080110u);
}

// The empty subclasses add no behaviour; they exist so that the connection table can tell an exact
// class match from an inherited one.
class SubMeshPort : public Morvex3DObjectPort {};
class SubVirtualPort : public QCVirtualPort {};
class OtherTypedPort : public QCObjectPort {};

TEST(MeshPortTest, Connections) {
    auto meshPort = morvex::make<Morvex3DObjectPort>();
    auto subMeshPort = morvex::make<SubMeshPort>();
    auto virtualPort = morvex::make<QCVirtualPort>();
    auto subVirtualPort = morvex::make<SubVirtualPort>();
    auto pointPort = morvex::make<MorvexGLPointPort>();
    auto otherPort = morvex::make<OtherTypedPort>();
    const struct {
        const Morvex3DObjectPort* receiver;
        const QCPort* other;
        bool accepted;
        const char* what;
    } cases[] = {
        {meshPort.get(), meshPort.get(), true, "mesh port to mesh port"},
        {meshPort.get(), subMeshPort.get(), true, "mesh port to a subclass of it"},
        {subMeshPort.get(), meshPort.get(), true, "subclass to a plain mesh port"},
        {meshPort.get(), virtualPort.get(), true, "exactly the untyped port"},
        {meshPort.get(), subVirtualPort.get(), false, "a subclass of the untyped port"},
        {meshPort.get(), pointPort.get(), false, "the point port"},
        {meshPort.get(), otherPort.get(), false, "another typed port"},
        {meshPort.get(), nullptr, false, "no port"},
    };
    // The rule is asymmetric: a subclass of the mesh port is accepted, while the untyped port is
    // accepted by exact class and its subclass is refused. A null port gives false.
    for (const auto& c : cases) EXPECT_EQ(c.receiver->canConnectToPort(c.other), c.accepted) << c.what;
}

TEST(MeshPortTest, ClassesWhateverTheValue) {
    auto port = morvex::make<Morvex3DObjectPort>();
    // The first pass asks while the port is empty, the second after a value was set at the end of
    // the first. Both must give the same classes.
    for (int pass = 0; pass < 2; ++pass) {
        EXPECT_EQ(Morvex3DObjectPort::baseClass(), std::type_index(typeid(QCVirtualPort)));
        EXPECT_EQ(port->objectClass(), std::type_index(typeid(Morvex3DObject)));
        port->setMorvex3DObjectValue(morvex::make<Morvex3DObject>().get());
    }
    // The point port answers as its base class does.
    EXPECT_EQ(MorvexGLPointPort::baseClass(), QCObjectPort::baseClass());
    EXPECT_EQ(morvex::make<MorvexGLPointPort>()->objectClass(), std::type_index(typeid(morvex::Object)));
}

TEST(MeshPortTest, ValuePassesThroughAndIsKeptAlive) {
    auto port = morvex::make<Morvex3DObjectPort>();
    EXPECT_EQ(port->Morvex3DObjectValue(), nullptr);
    // A plain new starts with one reference, owned by this test. Setting the port adds a second,
    // so the release below leaves exactly one.
    auto* mesh = new Morvex3DObject();
    port->setMorvex3DObjectValue(mesh);
    EXPECT_EQ(port->Morvex3DObjectValue(), mesh);  // the very object, not a copy
    EXPECT_EQ(port->rawValue(), mesh);
    mesh->release();  // the port's reference keeps it alive
    EXPECT_EQ(port->Morvex3DObjectValue()->retainCount(), 1u);
    port->setMorvex3DObjectValue(nullptr);  // released here (the sanitizer build sees a leak otherwise)
    EXPECT_EQ(port->Morvex3DObjectValue(), nullptr);
}

TEST(MeshPortTest, ValueOfAnotherClassIsNotMistyped) {
    auto port = morvex::make<Morvex3DObjectPort>();
    // The raw setter takes any object. The typed getter must then answer null rather than hand out
    // a point as a mesh, while the raw getter still shows that a value is there.
    port->setRawValue(morvex::make<MorvexGLPoint>().get());
    EXPECT_EQ(port->Morvex3DObjectValue(), nullptr);
    EXPECT_NE(port->rawValue(), nullptr);
}

TEST(GLPointTest, NineDoublesAllZero) {
    auto point = morvex::make<MorvexGLPoint>();
    const double fields[] = {point->x, point->y, point->z, point->r, point->s,
                             point->t, point->nx, point->ny, point->nz};
    for (double field : fields) EXPECT_EQ(field, 0.0);
    // Declared in this order, one after the other.
    EXPECT_EQ(&point->nz - &point->x, 8);
}

}  // namespace
