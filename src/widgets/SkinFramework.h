#pragma once

#include <QObject>
#include <QString>

class QWidget;

// Stand-in for the skin component: loads a skin file (a Qt style sheet) and applies it
// to a window. Its members follow the component's dispatch identifiers.
class SkinFramework : public QObject
{
    Q_OBJECT
public:
    explicit SkinFramework(QObject* parent = nullptr);

    // dispid 2: load a skin file; `iniFileName` may be empty.
    virtual bool LoadSkin(const QString& path, const QString& iniFileName);
    // dispid 1: option flags.
    virtual int ApplyOptions() const { return m_options; }
    virtual void setApplyOptions(int flags) { m_options = flags; }
    // dispid 5 and 10: boolean switches of the component.
    virtual void setApplyFrameSkin(bool on) { m_frameSkin = on; }
    virtual void setApplyMetrics(bool on) { m_metrics = on; }
    // dispid 3: apply the loaded skin to a window.
    virtual void ApplyWindow(QWidget* window);

    const QString& styleSheet() const { return m_styleSheet; }

private:
    QString m_styleSheet;
    int m_options = 0;
    bool m_frameSkin = false;
    bool m_metrics = false;
};
