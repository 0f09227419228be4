#include <QtTest>
class CartbenchTests : public QObject { Q_OBJECT };
QTEST_MAIN(CartbenchTests)
#include "cartbench_tests.moc"
