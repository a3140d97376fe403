// The child frame of one document: a static 1 x 2 splitter with the colour-scale pane
// (75 pixels) on the left and the image view on the right; files dropped on it are read
// as the document's project file.
#pragma once

#include "platform/Frames.h"

class CzefoDoc;

class CChildFrame : public ChildFrame
{
    Q_OBJECT
public:
    CChildFrame();
    ~CChildFrame() override;

    bool OnCreateClient(CreateContext& context) override;
    void OnDropFiles(const std::vector<std::string>& paths) override;
    View* GetFirstPane() const override { return m_splitter.GetPane(0, 0); }

    StaticSplitter m_splitter;
    CzefoDoc* m_pDoc = nullptr;
};
