list(APPEND ui_sources
    discussion/chatdrawercontroller.cpp
    discussion/chatdrawercontroller.h
    discussion/chatmessagelistmodel.cpp
    discussion/chatmessagelistmodel.h
    discussion/recapcontroller.cpp
    discussion/recapcontroller.h
    discussion/replyrenderer.cpp
    discussion/replyrenderer.h
)
list(APPEND ui_qml
    qml/ChatDrawer.qml
    qml/DebugPromptDialog.qml
    qml/EmptyChat.qml
    qml/MessageBubble.qml
    qml/MessageContext.qml
    qml/PreviouslyCard.qml
)
