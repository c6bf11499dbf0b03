# Strings.

chat-mention-agent-tag = agent

# Status.
chat-identity-available = Available
chat-identity-in-voice = In voice
