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
    discussion/ChatDrawer.qml
    discussion/DebugPromptDialog.qml
    discussion/EmptyChat.qml
    discussion/MessageBubble.qml
    discussion/MessageContext.qml
    discussion/PreviouslyCard.qml
)
