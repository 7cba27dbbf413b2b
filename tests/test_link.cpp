/*
 * Passes once TestRig.h compiles and the program links; nothing is checked.
 */
#include "TestRig.h"
class T : public QObject { Q_OBJECT private slots: void nothing() {} };
QTEST_MAIN(T)
#include "test_link.moc"
