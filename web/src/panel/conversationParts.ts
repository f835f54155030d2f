// The conversation, reference, suggestion and vision parts of the panel, from one place.
export {
  AnswerView,
  answerCopyText,
  ConversationHistoryDialog,
  ConversationThread,
  SuggestedQuestions,
  usePanelConversation,
  VisionSection,
} from './__standins__/conversationStandins';
